// SPDX-License-Identifier: GPL-3.0-or-later
// Opening inputs and the regular-file rule.
#include "base/input_file.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>

#include <cerrno>
#include <cstring>

#include "base/file_error.h"

namespace torvek {
namespace {

// Opens inputs, examines them through the descriptor and decides whether their size can be relied
// on. OpenInputFile fills the InputFile, RequireRegularFile judges the mode stored in it without
// going back to the name, and ByteBuffer::LoadFrom reads from the same descriptor.
bool IsPseudoFileSystem(int fd) {
  struct statfs fs {};
  // When the file system cannot be told, the size counts as the length; LoadFrom reads to the end
  // in either case.
  if (::fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

}  // namespace

InputFile OpenInputFile(const std::string& path) {
  InputFile file;
  file.fd = FileDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!file.fd.Valid()) throw OpenFileError(path, errno);
  if (::fstat(file.fd.Get(), &file.info) != 0) throw OpenFileError(path, errno);
  // Only the open had to be without waiting; reads of a pipe wait for their data.
  const int flags = ::fcntl(file.fd.Get(), F_GETFL);
  // The descriptor already belongs to file, so a throw from here on closes it.
  if (flags < 0 || ::fcntl(file.fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
    throw OpenFileError(path, errno);
  }
  // The file system is asked about regular files only; a pipe or a directory keeps true.
  file.size_is_length = !file.IsRegular() || !IsPseudoFileSystem(file.fd.Get());
  return file;
}

std::string_view NotRegularReason(mode_t mode) {
  // RequireRegularFile takes the empty reason as its sign to accept the file.
  if (S_ISREG(mode)) return {};
  if (S_ISDIR(mode)) return std::strerror(EISDIR);
  return "Not a regular file";
}

void RequireRegularFile(const InputFile& file, const std::string& path) {
  const std::string_view reason = NotRegularReason(file.info.st_mode);
  if (!reason.empty()) throw OpenFileError(path, std::string(reason));
}

}  // namespace torvek
