// SPDX-License-Identifier: GPL-3.0-or-later
// Memory owned by one object: from malloc when small, straight from the kernel in huge pages when
// large.
#pragma once

#include <cstddef>
#include <cstdint>

namespace torvek {

// A block of uninitialised bytes. Large blocks are faulted in at once, in 2 MiB pages where
// transparent huge pages are allowed (madvise mode is the common default): 128 faults for 256 MiB
// where 4 KiB pages took 65,536, each of which costs the more on a virtual machine. The block only
// frees its memory; owners that keep a secret in it wipe it first. Throws EOutOfMemory when the
// memory cannot be had.
class MemoryBlock {
 public:
  enum class Source { kHeap, kPages };
  // From this size on a block comes in pages: loading 256 MiB into malloc's memory took 65,536
  // page faults.
  static constexpr size_t kPagesFrom = size_t{32} << 20;
  static constexpr Source SourceFor(size_t size) {
    return size >= kPagesFrom ? Source::kPages : Source::kHeap;
  }

  MemoryBlock() = default;
  explicit MemoryBlock(size_t size) : MemoryBlock(size, SourceFor(size)) {}
  MemoryBlock(size_t size, Source source);
  ~MemoryBlock();
  MemoryBlock(MemoryBlock&& other) noexcept;
  MemoryBlock& operator=(MemoryBlock&& other) noexcept;
  MemoryBlock(const MemoryBlock&) = delete;
  MemoryBlock& operator=(const MemoryBlock&) = delete;

  uint8_t* Data() const { return data_; }
  size_t Size() const { return size_; }
  Source BlockSource() const { return source_; }

  // A block in pages grows to size by moving its pages, not its bytes: nothing is copied, so no
  // old copy of a secret is left behind and the old and the new block never take memory at once.
  // Its bytes are kept; the new ones are uninitialised. Throws EOutOfMemory when the memory cannot
  // be had.
  void GrowPages(size_t size);

 private:
  void Release() noexcept;

  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  Source source_ = Source::kHeap;
};

}  // namespace torvek
