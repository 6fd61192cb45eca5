// Anonymous mappings with huge pages, populated in one call.
#include "base/page_buffer.h"

#include <string.h>
#include <sys/mman.h>

#include <utility>

#include "base/exception.h"

namespace torvek {

PageBuffer::PageBuffer(size_t size, bool wipe_on_free) : size_(size), wipe_on_free_(wipe_on_free) {
  if (size_ == 0) return;
  void* memory = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw EOutOfMemory();
  data_ = static_cast<uint8_t*>(memory);
  // Both are hints: without huge pages the buffer still works, without populating the pages
  // come one fault at a time.
  ::madvise(data_, size_, MADV_HUGEPAGE);
  ::madvise(data_, size_, MADV_POPULATE_WRITE);
}

PageBuffer::~PageBuffer() { Release(); }

PageBuffer::PageBuffer(PageBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      wipe_on_free_(other.wipe_on_free_) {}

PageBuffer& PageBuffer::operator=(PageBuffer&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    wipe_on_free_ = other.wipe_on_free_;
  }
  return *this;
}

void PageBuffer::Release() {
  if (data_ == nullptr) return;
  if (wipe_on_free_) explicit_bzero(data_, size_);
  ::munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

}  // namespace torvek
