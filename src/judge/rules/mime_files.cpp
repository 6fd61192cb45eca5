// SPDX-License-Identifier: GPL-3.0-or-later
// Database files checked before they are read.
#include "judge/rules/mime_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/file_descriptor.h"

namespace torvek {

namespace {

bool Bounded(const struct stat& info) {
  return S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) <= kMaxDatabaseFile;
}

}  // namespace

bool UsableDatabasePath(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return errno == ENOENT || errno == ENOTDIR;
  return Bounded(info);
}

std::optional<std::string> ReadDatabaseFile(const std::string& path) {
  const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat info {};
  if (!fd.Valid() || ::fstat(fd.Get(), &info) != 0 || !Bounded(info)) return std::nullopt;
  std::string bytes(static_cast<size_t>(info.st_size), '\0');
  // A file that grows meanwhile is read as far as it was.
  if (!ReadFully(fd.Get(), reinterpret_cast<uint8_t*>(bytes.data()),
                 static_cast<int64_t>(bytes.size()), 0)) {
    return std::nullopt;
  }
  return bytes;
}

}  // namespace torvek
