// SPDX-License-Identifier: GPL-3.0-or-later
// Making, guarding and linking in a new file that is written by name.
#include "base/named_new_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/atomic_file.h"
#include "base/directory_entry.h"
#include "base/file_error.h"
#include "base/unnamed_file.h"

namespace torvek {

NamedNewFile::NamedNewFile(const std::string& target_path, mode_t new_mode)
    : target_path_(target_path), mode_(new_mode & 0777 & ~CurrentUmask()) {
  if (target_path.empty()) throw CreateFileError(target_path, ENOENT);
  if (target_path.back() == '/') throw CreateFileError(target_path, EISDIR);
  // Not even a dangling link may stand there: writing through it would create a file elsewhere.
  struct stat info {};
  if (::lstat(target_path.c_str(), &info) == 0) throw CreateFileError(target_path, EEXIST);
  if (errno != ENOENT) throw CreateFileError(target_path, errno);

  const std::string directory = DirectoryOf(target_path);
  // Readable where it may be, so that the commit can flush the new entry.
  directory_ = FileDescriptor(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directory_.Valid() && errno == EACCES) {
    directory_ = FileDescriptor(::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  }
  if (!directory_.Valid()) throw CreateFileError(target_path, errno);
  target_name_ = NameOf(target_path);

  for (int attempt = 0;; ++attempt) {
    std::string name = TemporaryName();
    // Signals wait between the file's making and its guarding, so no moment leaves it unguarded.
    const TerminationSignalsBlocked blocked;
    file_ = FileDescriptor(::openat(directory_.Get(), name.c_str(),
                                    O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (file_.Valid()) {
      guard_ = std::make_unique<TemporaryPathGuard>(directory_.Get(), name.c_str());
      working_name_ = std::move(name);
      break;
    }
    if (errno != EEXIST || attempt == 100) throw CreateFileError(target_path, errno);
  }
  // The engine opens the file for writing by name, which a umask without the owner's write bit
  // would prevent; the target's own bits come at the commit.
  if (::fchmod(file_.Get(), 0600) != 0) throw CreateFileError(target_path, errno);
  working_path_ = directory + (directory.back() == '/' ? "" : "/") + working_name_;
}

NamedNewFile::~NamedNewFile() {
  if (guard_ == nullptr) return;
  ::unlinkat(directory_.Get(), working_name_.c_str(), 0);
  guard_.reset();
}

void NamedNewFile::Commit() {
  // Errors of delayed writes surface at fsync or close, and mean the same as a failed write; both
  // come before the link, so that a target that appears is always whole.
  if (::fchmod(file_.Get(), mode_) != 0 || ::fsync(file_.Get()) != 0 ||
      ::close(file_.Release()) != 0) {
    throw StreamWriteError(target_path_, errno);
  }
  {
    // A signal between the link and the removal of the temporary name would strand a second name.
    const TerminationSignalsBlocked blocked;
    if (RenameWithoutReplacing(directory_.Get(), working_name_.c_str(), target_name_.c_str()) !=
        0) {
      if (errno == EEXIST) throw ETargetAppeared(target_path_);
      throw CreateFileError(target_path_, errno);
    }
    guard_.reset();
  }
  // The new name is only durable once the directory entry is on disk.
  ::fsync(directory_.Get());
}

}  // namespace torvek
