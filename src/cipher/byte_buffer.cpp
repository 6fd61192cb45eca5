// SPDX-License-Identifier: GPL-3.0-or-later
// Byte buffer storage, whole-file load and the atomic whole-file save.
#include "cipher/byte_buffer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/atomic_file.h"
#include "base/exception.h"
#include "base/file_descriptor.h"
#include "base/file_error.h"

namespace torvek {

namespace {

// From this size on, buffers come in huge pages, populated at once: loading 256 MiB into malloc's
// memory took 65,536 page faults.
constexpr int64_t kLargeBuffer = int64_t{32} << 20;

}  // namespace

ByteBuffer::~ByteBuffer() { Release(); }

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      pages_(std::move(other.pages_)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      position_(std::exchange(other.position_, 0)),
      wipe_on_free_(other.wipe_on_free_) {}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
    pages_ = std::move(other.pages_);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    position_ = std::exchange(other.position_, 0);
    wipe_on_free_ = other.wipe_on_free_;
  }
  return *this;
}

void ByteBuffer::Release() {
  if (data_ != nullptr && wipe_on_free_) explicit_bzero(data_, static_cast<size_t>(capacity_));
  if (pages_.Data() == nullptr) std::free(data_);
  pages_ = PageBuffer();
  data_ = nullptr;
  size_ = capacity_ = position_ = 0;
}

void ByteBuffer::Reserve(int64_t capacity) {
  if (capacity <= capacity_) return;
  if (capacity < 0 || static_cast<uint64_t>(capacity) > SIZE_MAX) throw EOutOfMemory();
  // A secret must not be left behind in memory that realloc gives back, so it moves by hand.
  PageBuffer pages;
  uint8_t* fresh = nullptr;
  if (capacity >= kLargeBuffer) {
    pages = PageBuffer(static_cast<size_t>(capacity));
    fresh = pages.Data();
  } else {
    fresh = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(capacity)));
    if (fresh == nullptr) throw EOutOfMemory();
  }
  if (size_ > 0) std::memcpy(fresh, data_, static_cast<size_t>(size_));
  const int64_t size = size_;
  const int64_t position = position_;
  Release();
  data_ = fresh;
  pages_ = std::move(pages);
  size_ = size;
  position_ = position;
  capacity_ = capacity;
}

void ByteBuffer::SetSize(int64_t size) {
  if (size < 0) throw EOutOfMemory();
  Reserve(size);
  size_ = size;
}

int64_t ByteBuffer::Read(void* out, int64_t n) {
  const int64_t available = std::max<int64_t>(0, size_ - position_);
  const int64_t count = std::min(std::max<int64_t>(n, 0), available);
  if (count > 0) std::memcpy(out, data_ + position_, static_cast<size_t>(count));
  position_ += count;
  return count;
}

void ByteBuffer::Write(const void* in, int64_t n) {
  if (n <= 0) return;
  const int64_t end = position_ + n;
  if (end > capacity_) Reserve(std::max(end, capacity_ * 2));
  std::memcpy(data_ + position_, in, static_cast<size_t>(n));
  position_ = end;
  if (end > size_) size_ = end;
}

namespace {

// Loads and saves report progress after each portion of this size.
constexpr int64_t kProgressPortion = int64_t{16} << 20;

}  // namespace

void ByteBuffer::LoadFromFile(const std::string& path, const FileProgress& progress) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) throw OpenFileError(path, errno);
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0) throw OpenFileError(path, errno);
  if (S_ISDIR(info.st_mode)) throw OpenFileError(path, EISDIR);

  SetSize(0);
  SetPosition(0);
  // Regular files are read into a buffer of their exact size; pipes and the like grow it.
  const int64_t expected = S_ISREG(info.st_mode) ? info.st_size : -1;
  if (expected >= 0) Reserve(expected);
  for (;;) {
    if (size_ == capacity_) {
      // Full: a file of the size that stat gave ends here, which a one-byte probe shows without
      // doubling the buffer for nothing.
      uint8_t probe = 0;
      const ssize_t got = ::read(fd.Get(), &probe, 1);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) throw StreamReadError();
      if (got == 0) break;
      Reserve(std::max<int64_t>(capacity_ * 2, 1 << 16));
      data_[size_++] = probe;
      continue;
    }
    const size_t room = static_cast<size_t>(std::min(capacity_ - size_, kProgressPortion));
    const ssize_t got = ::read(fd.Get(), data_ + size_, room);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw StreamReadError();
    }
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
    file.Write(data_ + done, n);
    done += n;
    if (progress) progress(done, size_);
  }
  file.Commit();
}

}  // namespace torvek
