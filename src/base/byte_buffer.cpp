// SPDX-License-Identifier: GPL-3.0-or-later
// Byte buffer storage, whole-file load and the atomic whole-file save.
#include "base/byte_buffer.h"

#include <string.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <utility>

#include "base/atomic_file.h"
#include "base/check.h"
#include "base/exception.h"
#include "base/file_error.h"

namespace torvek {
namespace {

// Loads and saves report progress after each portion of this size.
constexpr int64_t kProgressPortion = int64_t{16} << 20;

// The capacity that a Write past the end asks for at least. A block in pages grows without a copy,
// so it grows by an eighth: doubling faulted in 128 MiB for a key stream of 64 MiB, which the
// copy from the old block had then held at once with its 64 MiB.
int64_t Grown(int64_t capacity) {
  if (capacity < static_cast<int64_t>(MemoryBlock::kPagesFrom)) return capacity * 2;
  return capacity < INT64_MAX - capacity / 8 ? capacity + capacity / 8 : INT64_MAX;
}

}  // namespace

ByteBuffer::~ByteBuffer() { Wipe(); }

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : storage_(std::move(other.storage_)),
      size_(std::exchange(other.size_, 0)),
      position_(std::exchange(other.position_, 0)),
      wipe_on_free_(other.wipe_on_free_) {}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
  if (this != &other) {
    Wipe();
    storage_ = std::move(other.storage_);
    size_ = std::exchange(other.size_, 0);
    position_ = std::exchange(other.position_, 0);
    wipe_on_free_ = other.wipe_on_free_;
  }
  return *this;
}

void ByteBuffer::Wipe() {
  if (wipe_on_free_ && storage_.Data() != nullptr) explicit_bzero(storage_.Data(), storage_.Size());
}

void ByteBuffer::Reserve(int64_t capacity) {
  if (capacity <= Capacity()) return;
  if (capacity < 0 || static_cast<uint64_t>(capacity) > SIZE_MAX) throw EOutOfMemory();
  if (storage_.BlockSource() == MemoryBlock::Source::kPages && storage_.Data() != nullptr) {
    storage_.GrowPages(static_cast<size_t>(capacity));
    return;
  }
  // A secret must not be left behind in memory that realloc gives back, so it moves by hand.
  MemoryBlock fresh(static_cast<size_t>(capacity));
  if (size_ > 0) std::memcpy(fresh.Data(), storage_.Data(), static_cast<size_t>(size_));
  Wipe();
  storage_ = std::move(fresh);
}

void ByteBuffer::SetSize(int64_t size) {
  if (size < 0) throw EOutOfMemory();
  Reserve(size);
  size_ = size;
}

void ByteBuffer::SetPosition(int64_t position) {
  TORVEK_CHECK(position >= 0);
  position_ = position;
}

int64_t ByteBuffer::Read(void* out, int64_t n) {
  TORVEK_CHECK(n >= 0);
  const int64_t count = std::min(n, std::max<int64_t>(0, size_ - position_));
  if (count > 0) std::memcpy(out, Data() + position_, static_cast<size_t>(count));
  position_ += count;
  return count;
}

void ByteBuffer::Write(const void* in, int64_t n) {
  TORVEK_CHECK(n >= 0);
  if (n == 0) return;
  if (n > INT64_MAX - position_) throw EOutOfMemory();
  const int64_t end = position_ + n;
  const auto* bytes = static_cast<const uint8_t*>(in);
  if (end > Capacity()) {
    // Bytes of the buffer itself (a table written again after it) move with the storage.
    const std::less_equal<const uint8_t*> not_after;
    const bool own = Data() != nullptr && not_after(Data(), bytes) &&
                     std::less<const uint8_t*>()(bytes, Data() + Capacity());
    const ptrdiff_t at = own ? bytes - Data() : 0;
    Reserve(std::max(end, Grown(Capacity())));
    if (own) bytes = Data() + at;
  }
  std::memmove(Data() + position_, bytes, static_cast<size_t>(n));
  position_ = end;
  size_ = std::max(size_, end);
}

void ByteBuffer::LoadFromFile(const std::string& path, const FileProgress& progress) {
  const InputFile file = OpenInputFile(path);
  RequireRegularFile(file, path);
  LoadFrom(file, path, progress);
}

void ByteBuffer::LoadFrom(const InputFile& file, const std::string& path,
                          const FileProgress& progress) {
  SetSize(0);
  SetPosition(0);
  // A file is read into a buffer of the size it gives, then grown if it goes on.
  const int64_t expected = file.SizeIsLength() ? file.info.st_size : -1;
  Reserve(std::max<int64_t>(expected, 0));
  const int fd = file.fd.Get();
  for (;;) {
    if (size_ == Capacity()) {
      // Full: a file of the size it gave ends here, which a one-byte probe shows without doubling
      // the buffer for nothing.
      uint8_t probe = 0;
      const ssize_t got = ReadRetrying(fd, &probe, 1);
      if (got < 0) throw StreamReadError(path, errno);
      if (got == 0) break;
      Reserve(std::max<int64_t>(Capacity() * 2, 1 << 16));
      Data()[size_++] = probe;
      continue;
    }
    const auto room = static_cast<size_t>(std::min(Capacity() - size_, kProgressPortion));
    const ssize_t got = ReadRetrying(fd, Data() + size_, room);
    if (got < 0) throw StreamReadError(path, errno);
    if (got == 0) break;
    size_ += got;
    if (progress) progress(size_, expected);
  }
}

void ByteBuffer::SaveToFile(const std::string& path, mode_t new_mode,
                            const FileProgress& progress) const {
  AtomicFile file(path, AtomicFile::Existing::kReplace, new_mode);
  for (int64_t done = 0; done < size_;) {
    const int64_t n = std::min(size_ - done, kProgressPortion);
    file.Write(Data() + done, n);
    done += n;
    if (progress) progress(done, size_);
  }
  file.Commit();
}

}  // namespace torvek
