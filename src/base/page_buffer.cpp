// Anonymous mappings with huge pages, populated in one call.
#include "base/page_buffer.h"

#include <string.h>
#include <sys/mman.h>

#include <cerrno>
#include <utility>

#include "base/exception.h"

namespace torvek {

PageBuffer::PageBuffer(size_t size, bool wipe_on_free) : size_(size), wipe_on_free_(wipe_on_free) {
  if (size_ == 0) return;
  void* memory = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw EOutOfMemory();
  data_ = static_cast<uint8_t*>(memory);
  // A hint: without huge pages the buffer works all the same.
  ::madvise(data_, size_, MADV_HUGEPAGE);
  // A kernel before 5.14 does not know it (EINVAL), and the pages then come one fault at a time;
  // any other failure means the memory is not there, which is better told now than by the
  // out-of-memory killer later.
  if (::madvise(data_, size_, MADV_POPULATE_WRITE) != 0 && errno != EINVAL) {
    ::munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
    throw EOutOfMemory();
  }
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
