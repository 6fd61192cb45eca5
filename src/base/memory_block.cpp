// SPDX-License-Identifier: GPL-3.0-or-later
// Blocks from malloc, or anonymous mappings with huge pages populated in one call.
#include "base/memory_block.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "base/check.h"
#include "base/exception.h"

namespace torvek {

MemoryBlock::MemoryBlock(size_t size, Source source) : size_(size), source_(source) {
  if (size_ == 0) return;
  if (source_ == Source::kHeap) {
    data_ = static_cast<uint8_t*>(std::malloc(size_));
    if (data_ == nullptr) throw EOutOfMemory();
    return;
  }
  void* memory = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw EOutOfMemory();
  data_ = static_cast<uint8_t*>(memory);
  if (source_ == Source::kSmallPages) {
    // A hint, against a system that gives huge pages unasked (transparent huge pages "always").
    ::madvise(data_, size_, MADV_NOHUGEPAGE);
    return;
  }
  // A hint: without huge pages the block works all the same.
  ::madvise(data_, size_, MADV_HUGEPAGE);
  // A kernel before 5.14 does not know it (EINVAL), and the pages then come one fault at a time;
  // any other failure means the memory is not there, which is better told now than by the
  // out-of-memory killer later.
  if (::madvise(data_, size_, MADV_POPULATE_WRITE) != 0 && errno != EINVAL) {
    Release();
    throw EOutOfMemory();
  }
}

void MemoryBlock::Populate(size_t offset, size_t length) const {
  TORVEK_CHECK(source_ == Source::kSmallPages && offset <= size_ && length <= size_ - offset);
  if (length == 0) return;
  // Whole pages: the ones that hold any of the part.
  const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  uint8_t* const begin = data_ + offset - reinterpret_cast<uintptr_t>(data_ + offset) % page;
  const auto span = static_cast<size_t>(data_ + offset + length - begin);
  // As in the constructor of the other blocks: a kernel that does not know it leaves the pages to
  // be faulted in as they are used.
  if (::madvise(begin, span, MADV_POPULATE_WRITE) != 0 && errno != EINVAL) {
    throw EOutOfMemory();
  }
}

void MemoryBlock::GrowPages(size_t size) {
  TORVEK_CHECK(source_ == Source::kPages && size >= size_);
  if (size == size_) return;
  void* memory = ::mremap(data_, size_, size, MREMAP_MAYMOVE);
  if (memory == MAP_FAILED) throw EOutOfMemory();
  const size_t old_size = std::exchange(size_, size);
  data_ = static_cast<uint8_t*>(memory);
  ::madvise(data_, size_, MADV_HUGEPAGE);
  // Only the new part is faulted in; the old pages came with the move.
  const auto page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
  const size_t kept = old_size / page * page;
  if (::madvise(data_ + kept, size_ - kept, MADV_POPULATE_WRITE) != 0 && errno != EINVAL) {
    throw EOutOfMemory();
  }
}

MemoryBlock::~MemoryBlock() { Release(); }

MemoryBlock::MemoryBlock(MemoryBlock&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      source_(other.source_) {}

MemoryBlock& MemoryBlock::operator=(MemoryBlock&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    source_ = other.source_;
  }
  return *this;
}

void MemoryBlock::Release() noexcept {
  if (data_ != nullptr) {
    if (source_ == Source::kHeap) {
      std::free(data_);
    } else {  // kPages, kSmallPages
      ::munmap(data_, size_);
    }
  }
  data_ = nullptr;
  size_ = 0;
}

}  // namespace torvek
