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
//
// kSmallPages blocks come in 4 KiB pages and are faulted in by Populate, part by part, by whoever
// uses a part first. They are for buffers that are made anew for every file: on a virtual machine
// that gives free memory back to its host (free page reporting), huge pages come from the blocks
// given back, and faulting them in made the host find memory again: 64 MiB took from 6 to 149 ms,
// where 4 KiB pages took 17 ms every time.
class MemoryBlock {
 public:
  enum class Source { kHeap, kPages, kSmallPages };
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

  // Faults in the pages of [offset, offset + length) of a kSmallPages block; throws EOutOfMemory
  // when the memory cannot be had. Parts may be populated on several threads at once.
  void Populate(size_t offset, size_t length) const;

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
