// Creating a file whole: written aside, then linked into place without replacing anything.
#include "lexicon/new_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "cipher/exception.h"

namespace torvek {
namespace {

[[noreturn]] void ThrowCreateError(const std::string& path, int error) {
  throw Exception(Format("Unable to create file \"%s\": %s", path.c_str(), std::strerror(error)));
}

std::string DirectoryName(const std::string& path) {
  const std::string parent = std::filesystem::path(path).parent_path().string();
  return parent.empty() ? "." : parent;
}

// Some file systems lack the no-replace rename; a hard link refuses an existing name just the same.
int RenameWithoutReplacing(const char* from, const char* to) {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  if (::link(from, to) != 0) return -1;
  ::unlink(from);
  return 0;
}

bool SyncPath(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  return ::close(fd) == 0 && synced;
}

}  // namespace

NewFile::NewFile(const std::string& path) : path_(path) {
  if (path.empty()) ThrowCreateError(path, ENOENT);
  struct stat existing {};
  if (::lstat(path.c_str(), &existing) == 0) ThrowCreateError(path, EEXIST);
  std::string name = DirectoryName(path) + "/.torvek-new-XXXXXX";
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) ThrowCreateError(path, errno);
  // The engine opens the file by its name; this descriptor only served to make it exclusively.
  ::close(fd);
  temporary_ = name;
}

NewFile::~NewFile() {
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

void NewFile::Commit() {
  if (!SyncPath(temporary_, O_RDONLY)) throw Exception("Stream write error");
  if (RenameWithoutReplacing(temporary_.c_str(), path_.c_str()) != 0) {
    ThrowCreateError(path_, errno);
  }
  temporary_.clear();
  // The new name is only durable once the directory entry is on disk.
  SyncPath(DirectoryName(path_), O_RDONLY | O_DIRECTORY);
}

}  // namespace torvek
