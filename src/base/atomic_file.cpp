// SPDX-License-Identifier: GPL-3.0-or-later
// The atomic creation and replacement of a file, shared by every save.
#include "base/atomic_file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "base/directory_entry.h"
#include "base/file_error.h"
#include "base/input_file.h"
#include "base/output_place.h"
#include "base/termination.h"

namespace torvek {
namespace {

// A whole-buffer write goes out in portions whose writeback starts at once, so the disk works
// while the rest is copied and the flush at Commit finds little left: writing and flushing 256 MiB
// took a median 0.12 s this way against 0.18 s as one write and a flush.
constexpr int64_t kWritebackPortion = int64_t{8} << 20;

constexpr char kAccessControlList[] = "system.posix_acl_access";

constexpr char kChangedMeanwhile[] = "It was replaced by another file while it was being checked";

// The name through which the file behind a descriptor (an O_PATH one too) is reached again.
std::string ProcPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Without /proc (a chroot, a mount namespace) no descriptor is reached by a name: the files are
// reached by their resolved names, checked against what was opened, and the new file gets a name
// from the start.
bool DescriptorsHaveNames() { return ::access("/proc/self/fd", X_OK) == 0; }

// The inode flags (append-only, immutable, ...); none where the file system does not tell.
int InodeFlags(const std::string& path, int extra_open_flags) {
  const FileDescriptor fd(
      ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | extra_open_flags));
  int flags = 0;
  if (!fd.Valid() || ::ioctl(fd.Get(), FS_IOC_GETFLAGS, &flags) != 0) return 0;
  return flags;
}

// An extended attribute's value; nullopt when it has none, or errno when it cannot be read.
struct Attribute {
  bool present = false;
  std::vector<char> value;
};
Attribute ReadAttribute(const std::string& path, const char* name, int fd = -1) {
  Attribute attribute;
  for (;;) {
    const ssize_t size =
        fd >= 0 ? ::fgetxattr(fd, name, nullptr, 0) : ::getxattr(path.c_str(), name, nullptr, 0);
    if (size < 0) return attribute;
    attribute.value.resize(static_cast<size_t>(size));
    const ssize_t got = fd >= 0 ? ::fgetxattr(fd, name, attribute.value.data(), size)
                                : ::getxattr(path.c_str(), name, attribute.value.data(), size);
    if (got < 0 && errno == ERANGE) continue;  // it grew meanwhile
    if (got < 0) return attribute;
    attribute.value.resize(static_cast<size_t>(got));
    attribute.present = true;
    return attribute;
  }
}

std::vector<std::string> AttributeNames(const std::string& path) {
  std::vector<char> list;
  for (;;) {
    const ssize_t size = ::listxattr(path.c_str(), nullptr, 0);
    if (size <= 0) return {};
    list.resize(static_cast<size_t>(size));
    const ssize_t got = ::listxattr(path.c_str(), list.data(), list.size());
    if (got < 0 && errno == ERANGE) continue;
    if (got < 0) return {};
    list.resize(static_cast<size_t>(got));
    break;
  }
  std::vector<std::string> names;
  for (size_t at = 0; at < list.size();) {
    const std::string name(list.data() + at);
    at += name.size() + 1;
    if (!name.empty()) names.push_back(name);
  }
  return names;
}

}  // namespace

ETargetAppeared::ETargetAppeared(const std::string& path)
    : Exception(
          CreateFileError(path, "Another file took that name meanwhile; it was left as it is")) {}

// The existing file that a save replaces, reached as the kernel reaches it.
struct AtomicFile::Target {
  FileDescriptor at;  // O_PATH
  struct stat info {};
  std::string reach;  // the name it is read and examined by
};

AtomicFile::AtomicFile(const std::string& path, Existing existing, mode_t new_mode)
    : path_(path), existing_(existing), named_by_descriptor_(DescriptorsHaveNames()) {
  if (path.empty()) throw CreateFileError(path, ENOENT);
  if (path.back() == '/') throw CreateFileError(path, EISDIR);
  mode_ = new_mode & 0777 & ~CurrentUmask();

  std::string resolved = path;
  Target target;
  struct stat link_info {};
  if (::lstat(path.c_str(), &link_info) == 0) {
    if (existing_ == Existing::kRefuse) throw CreateFileError(path, EEXIST);
    // Followed by the kernel, whose protected-symlinks rule refuses a link that someone else
    // planted in a sticky, world-writable directory such as /tmp.
    target.at = FileDescriptor(::open(path.c_str(), O_PATH | O_CLOEXEC));
    if (target.at.Valid()) {
      if (::fstat(target.at.Get(), &target.info) != 0) throw CreateFileError(path, errno);
      if (S_ISLNK(link_info.st_mode)) resolved = Resolved(target);
      target.reach = named_by_descriptor_ ? ProcPath(target.at.Get()) : resolved;
      replaces_ = true;
    } else if (!(S_ISLNK(link_info.st_mode) && (errno == ENOENT || errno == ELOOP))) {
      throw CreateFileError(path, errno);
    }
    // Else a dangling link or a loop: the link itself is replaced, and nothing of it is kept.
  } else if (errno != ENOENT) {
    throw CreateFileError(path, errno);
  }

  OpenDirectory(DirectoryOf(resolved));
  name_ = NameOf(resolved);
  CheckName();
  if (replaces_) {
    CheckReplaceable(target);
    OpenReplaced(target);
  }
  file_ = named_by_descriptor_
              ? CreateUnnamedFile(directory_.Get(), UnnamedFile::Fallback::kKeepName)
              : CreateNamedStandIn(directory_.Get(), UnnamedFile::Fallback::kKeepName);
  if (!file_.fd.Valid()) throw CreateFileError(path_, errno);
  if (replaces_) KeepAttributes(target);
}

std::string AtomicFile::Resolved(const Target& target) const {
  if (named_by_descriptor_) {
    char buffer[4096];
    const ssize_t length = ::readlink(ProcPath(target.at.Get()).c_str(), buffer, sizeof buffer - 1);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer - 1) {
      throw CreateFileError(path_, length < 0 ? errno : ENAMETOOLONG);
    }
    return {buffer, static_cast<size_t>(length)};
  }
  // Resolved again by name: what it leads to must be the file that the kernel opened.
  const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path_.c_str(), nullptr),
                                                             &std::free);
  struct stat info {};
  if (!resolved) throw CreateFileError(path_, errno);
  if (::stat(resolved.get(), &info) != 0 || IdentityOf(info) != IdentityOf(target.info)) {
    throw CreateFileError(path_, kChangedMeanwhile);
  }
  return resolved.get();
}

void AtomicFile::OpenReplaced(const Target& target) {
  // A resolved name may lead nowhere else; the name in /proc is itself a link, to be followed.
  const int no_follow = named_by_descriptor_ ? 0 : O_NOFOLLOW;
  replaced_ = FileDescriptor(
      ::open(target.reach.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | no_follow));
  struct stat info {};
  if (replaced_.Valid() &&
      (::fstat(replaced_.Get(), &info) != 0 || IdentityOf(info) != IdentityOf(target.info))) {
    throw CreateFileError(path_, kChangedMeanwhile);
  }
}

std::optional<FileHead> AtomicFile::ReplacedHead(size_t count) const {
  if (!replaced_.Valid()) return std::nullopt;
  return ReadFileHead(replaced_.Get(), count);
}

void AtomicFile::OpenDirectory(const std::string& directory) {
  // Readable where it may be, so that the commit can flush the new entry.
  directory_ = FileDescriptor(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!directory_.Valid() && errno == EACCES) {
    directory_ = FileDescriptor(::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  }
  if (!directory_.Valid()) throw CreateFileError(path_, errno);
  const int flags =
      InodeFlags(named_by_descriptor_ ? ProcPath(directory_.Get()) : directory, O_DIRECTORY);
  if (flags & FS_IMMUTABLE_FL) throw CreateFileError(path_, "Its directory is immutable");
  if (replaces_ && (flags & FS_APPEND_FL)) {
    throw CreateFileError(path_, "Its directory is append-only, so no file in it can be replaced");
  }
}

void AtomicFile::CheckName() {
  const long name_max = ::fpathconf(directory_.Get(), _PC_NAME_MAX);
  if (name_.empty() || name_ == "." || name_ == "..") throw CreateFileError(path_, EISDIR);
  if (name_max > 0 && name_.size() > static_cast<size_t>(name_max)) {
    throw CreateFileError(path_, ENAMETOOLONG);
  }
}

void AtomicFile::CheckReplaceable(const Target& target) {
  // A device or a pipe is never replaced by a file: as root that could replace /dev/null itself.
  const std::string_view reason = NotRegularReason(target.info.st_mode);
  if (!reason.empty()) throw CreateFileError(path_, std::string(reason));
  const std::string& at = target.reach;
  if (::access(at.c_str(), W_OK) != 0) throw CreateFileError(path_, errno);
  if (target.info.st_nlink > 1) {
    throw CreateFileError(path_,
                          "It has other hard links, which would go on holding the old contents");
  }
  const int flags = InodeFlags(at, 0);
  if (flags & FS_IMMUTABLE_FL) throw CreateFileError(path_, "It is immutable");
  if (flags & FS_APPEND_FL) throw CreateFileError(path_, "It is append-only");
  mode_ = target.info.st_mode & 07777;
}

void AtomicFile::KeepAttributes(const Target& target) {
  const int fd = file_.fd.Get();
  struct stat made {};
  if (::fstat(fd, &made) != 0) throw CreateFileError(path_, errno);
  // The owner first: a change of owner drops attributes such as file capabilities.
  if ((made.st_uid != target.info.st_uid || made.st_gid != target.info.st_gid) &&
      ::fchown(fd, target.info.st_uid, target.info.st_gid) != 0) {
    throw CreateFileError(
        path_, std::string("Its owner and group cannot be kept: ") + std::strerror(errno));
  }
  // The ACL is an attribute like the others: with an entry such as group::--- the mode's group
  // bits are the mask, and a file without its ACL would give the owning group what the mask
  // allows.
  const std::string& at = target.reach;
  bool has_acl = false;
  for (const std::string& name : AttributeNames(at)) {
    has_acl = has_acl || name == kAccessControlList;
    const Attribute value = ReadAttribute(at, name.c_str());
    if (!value.present) continue;
    // One the new file has already (a security label given by the directory) needs no setting.
    const Attribute current = ReadAttribute({}, name.c_str(), fd);
    if (current.present && current.value == value.value) continue;
    if (::fsetxattr(fd, name.c_str(), value.value.data(), value.value.size(), 0) != 0) {
      throw CreateFileError(path_, Format("Its extended attribute %s cannot be kept: %s",
                                          name.c_str(), std::strerror(errno)));
    }
  }
  // What the directory's default ACL gave the new file is not what the replaced file had.
  if (!has_acl) ::fremovexattr(fd, kAccessControlList);
}

AtomicFile::~AtomicFile() {
  if (!file_.name.empty()) ::unlinkat(directory_.Get(), file_.name.c_str(), 0);
}

void AtomicFile::Write(const uint8_t* data, int64_t size) {
  int64_t offset = ::lseek(Descriptor(), 0, SEEK_END);
  if (offset < 0) throw StreamWriteError(path_, errno);
  while (size > 0) {
    const int64_t n = std::min(size, kWritebackPortion);
    WriteAt(data, n, offset);
    // Only a hint to start writing back: when it fails, the flush at Commit does all the work.
    ::sync_file_range(Descriptor(), offset, n, SYNC_FILE_RANGE_WRITE);
    data += n;
    size -= n;
    offset += n;
  }
}

bool AtomicFile::AppendFrom(const Span& span) {
  // sendfile writes at the descriptor's own position, which Write's positioned writes never move.
  off_t out = ::lseek(Descriptor(), 0, SEEK_END);
  if (out < 0) throw StreamWriteError(path_, errno);
  off_t in = static_cast<off_t>(span.offset);
  int64_t size = span.size;
  bool first = true;
  while (size > 0) {
    const int64_t n = std::min(size, kWritebackPortion);
    const ssize_t copied = ::sendfile(Descriptor(), span.fd, &in, static_cast<size_t>(n));
    if (copied < 0 && errno == EINTR) continue;
    if (copied < 0 && first && (errno == EINVAL || errno == ENOSYS)) return false;
    if (copied < 0) throw StreamWriteError(path_, errno);
    // The source ended early: the caller's size was wrong, which nothing may hide.
    if (copied == 0) throw StreamWriteError(path_, EIO);
    first = false;
    ::sync_file_range(Descriptor(), out, copied, SYNC_FILE_RANGE_WRITE);
    out += copied;
    size -= copied;
  }
  return true;
}

void AtomicFile::WriteAt(const uint8_t* data, int64_t size, int64_t offset) {
  if (!WriteFully(Descriptor(), data, size, offset)) throw StreamWriteError(path_, errno);
}

void AtomicFile::Commit() {
  // Errors of delayed writes surface at fsync or close, and mean the same as a failed write.
  if (::fchmod(Descriptor(), mode_) != 0 || ::fsync(Descriptor()) != 0) {
    throw StreamWriteError(path_, errno);
  }
  {
    // A signal between the link and the rename would strand a whole file under a made-up name.
    const TerminationSignalsBlocked blocked;
    LinkInPlace();
  }
  if (::close(file_.fd.Release()) != 0) throw StreamWriteError(path_, errno);
  // The new name is only durable once the directory entry is on disk.
  directory_error_ = ::fsync(directory_.Get()) == 0 ? 0 : errno;
}

void AtomicFile::LinkInPlace() {
  const bool replace = existing_ == Existing::kReplace;
  const int directory = directory_.Get();
  auto fail = [&](int error) {
    if (!replace && error == EEXIST) throw ETargetAppeared(path_);
    throw CreateFileError(path_, error);
  };
  if (!file_.name.empty()) {
    const char* from = file_.name.c_str();
    const int renamed = replace ? ::renameat(directory, from, directory, name_.c_str())
                                : RenameWithoutReplacing(directory, from, name_.c_str());
    if (renamed != 0) fail(errno);
    file_.name.clear();
    file_.guard.reset();
    return;
  }
  // An unnamed file gets its first name through its descriptor's entry in /proc.
  const std::string self = ProcPath(Descriptor());
  auto link_as = [&](const std::string& name) {
    return ::linkat(AT_FDCWD, self.c_str(), directory, name.c_str(), AT_SYMLINK_FOLLOW);
  };
  if (!replace) {
    if (link_as(name_) != 0) fail(errno);
    return;
  }
  std::string fresh;
  for (int attempt = 0;; ++attempt) {
    fresh = TemporaryName();
    if (link_as(fresh) == 0) break;
    if (errno != EEXIST || attempt == 100) fail(errno);
  }
  if (::renameat(directory, fresh.c_str(), directory, name_.c_str()) != 0) {
    const int error = errno;
    ::unlinkat(directory, fresh.c_str(), 0);
    fail(error);
  }
}

}  // namespace torvek
