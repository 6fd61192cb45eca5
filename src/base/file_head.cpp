// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the first bytes of a file that stands at a name.
#include "base/file_head.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "base/file_descriptor.h"
#include "base/file_error.h"

namespace torvek {

std::optional<FileHead> ReadFileHead(int fd, size_t count) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  FileHead head;
  head.size = static_cast<int64_t>(info.st_size);
  head.bytes.resize(std::min(count, static_cast<size_t>(std::max<int64_t>(head.size, 0))));
  if (!ReadFully(fd, head.bytes.data(), static_cast<int64_t>(head.bytes.size()), 0)) {
    return std::nullopt;
  }
  return head;
}

std::optional<FileHead> ReadFileHead(const std::string& path, size_t count) {
  const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.Valid()) return std::nullopt;
  return ReadFileHead(fd.Get(), count);
}

std::vector<uint8_t> FirstBytes(int fd, int64_t size, size_t wanted, const std::string& name) {
  std::vector<uint8_t> bytes(std::min(static_cast<size_t>(std::max<int64_t>(size, 0)), wanted));
  if (!ReadFully(fd, bytes.data(), static_cast<int64_t>(bytes.size()), 0)) {
    throw StreamReadError(name, errno);
  }
  return bytes;
}

}  // namespace torvek
