// SPDX-License-Identifier: GPL-3.0-or-later
// Descriptor ownership and the retry loops of positioned reads and writes.
#include "base/file_descriptor.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace torvek {
namespace {

// A single read or write moves at most this much, well inside what the kernel takes.
constexpr int64_t kMaxTransfer = int64_t{1} << 30;

}  // namespace

// Closes owned descriptors and moves bytes in loops that carry on after signals and short
// transfers. ReadFully and WriteFully pass an offset with each call and leave the descriptor's own
// position alone, while ReadRetrying and WriteAll use and advance it. Ownership passes through
// Release, which leaves -1 behind so that a descriptor is closed once.
FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  // Without this test, self-assignment would close the descriptor and then keep its number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.Release();
  }
  return *this;
}

int FileDescriptor::Release() { return std::exchange(fd_, -1); }

bool ReadFully(int fd, uint8_t* data, int64_t size, int64_t offset) {
  while (size > 0) {
    const ssize_t got =
        ::pread(fd, data, static_cast<size_t>(std::min(size, kMaxTransfer)), offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) {
      errno = EIO;  // the file became shorter while it was read
      return false;
    }
    // The three move together after a short read: 10 bytes wanted at offset 100 with 4 got leaves
    // 6 to read at 104.
    data += got;
    size -= got;
    offset += got;
  }
  return true;
}

bool WriteFully(int fd, const uint8_t* data, int64_t size, int64_t offset) {
  while (size > 0) {
    const ssize_t written =
        ::pwrite(fd, data, static_cast<size_t>(std::min(size, kMaxTransfer)), offset);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return false;
    // A write that returns 0 sets no errno, and repeating it might never end, so it becomes an
    // error here.
    if (written == 0) {
      errno = ENOSPC;
      return false;
    }
    data += written;
    size -= written;
    offset += written;
  }
  return true;
}

ssize_t ReadRetrying(int fd, void* data, size_t size) {
  for (;;) {
    const ssize_t got = ::read(fd, data, size);
    // A short count goes back as it is; a caller that wants more loops until 0, as
    // ByteBuffer::LoadFrom does.
    if (got >= 0 || errno != EINTR) return got;
  }
}

bool WriteAll(int fd, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t written = ::write(fd, bytes, std::min(size, static_cast<size_t>(kMaxTransfer)));
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return false;
    if (written == 0) {
      errno = ENOSPC;
      return false;
    }
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

}  // namespace torvek
