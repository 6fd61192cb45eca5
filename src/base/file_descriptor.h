// SPDX-License-Identifier: GPL-3.0-or-later
// An owned file descriptor, and whole reads and writes at an offset.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace torvek {

// Closes its descriptor when it goes away; -1 holds none. A close whose error matters (the last
// step of a save) is made by the code that cares, after Release.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd = -1) : fd_(fd) {}
  ~FileDescriptor();
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.Release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  int Release();

 private:
  int fd_;
};

// Whole reads and writes at an offset, retried until done; false with errno set on failure. A
// read that meets the end of the file first fails with EIO, a write that moves nothing with ENOSPC.
bool ReadFully(int fd, uint8_t* data, int64_t size, int64_t offset);
bool WriteFully(int fd, const uint8_t* data, int64_t size, int64_t offset);

// The loops for descriptors without positions (pipes, terminals, standard streams). ReadRetrying
// reads once, retried when a signal interrupts it: the count read, 0 at the end, -1 with errno set.
// WriteAll writes every byte, retried until done; false with errno set (ENOSPC for a write that
// moves nothing).
ssize_t ReadRetrying(int fd, void* data, size_t size);
bool WriteAll(int fd, const void* data, size_t size);

}  // namespace torvek
