// The atomic replacement of a file, shared by every save.
#include "cipher/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cipher/exception.h"

namespace torvek {
namespace {

mode_t CurrentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A single read or write moves at most this much, well inside what the kernel takes.
constexpr int64_t kMaxTransfer = int64_t{1} << 30;

// A whole-buffer write goes out in portions whose writeback starts at once, so the disk works
// while the rest is copied and the flush at Commit finds little left: writing and flushing 256 MiB
// took a median 0.12 s this way against 0.18 s as one write and a flush.
constexpr int64_t kWritebackPortion = int64_t{8} << 20;

}  // namespace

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

AtomicFile::AtomicFile(const std::string& path) : path_(path), target_(path) {
  auto create_error = [&](int error) {
    return Exception(
        Format("Unable to create file \"%s\": %s", path.c_str(), std::strerror(error)));
  };
  if (path.empty()) throw create_error(ENOENT);

  // Replacing a symbolic link would cut the link; the file it points to is what gets replaced.
  struct stat link_info {};
  if (::lstat(path.c_str(), &link_info) == 0 && S_ISLNK(link_info.st_mode)) {
    if (char* resolved = ::realpath(path.c_str(), nullptr)) {
      target_ = resolved;
      std::free(resolved);
    }
  }

  mode_ = 0666 & ~CurrentUmask();
  struct stat existing {};
  if (::stat(target_.c_str(), &existing) == 0) {
    if (S_ISDIR(existing.st_mode)) throw create_error(EISDIR);
    if (::access(target_.c_str(), W_OK) != 0) throw create_error(errno);
    mode_ = existing.st_mode & 07777;
  }

  std::string name = DirectoryOf(target_) + "/.torvek-save-XXXXXX";
  fd_ = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd_ < 0) throw create_error(errno);
  temporary_ = name;
}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

void AtomicFile::Write(const uint8_t* data, int64_t size) {
  int64_t offset = ::lseek(fd_, 0, SEEK_END);
  while (size > 0) {
    const int64_t n = std::min(size, kWritebackPortion);
    WriteAt(data, n, offset);
    // Only a hint to start writing back: when it fails, the flush at Commit does all the work.
    ::sync_file_range(fd_, offset, n, SYNC_FILE_RANGE_WRITE);
    data += n;
    size -= n;
    offset += n;
  }
}

void AtomicFile::WriteAt(const uint8_t* data, int64_t size, int64_t offset) {
  if (!WriteFully(fd_, data, size, offset)) throw Exception("Stream write error");
}

void AtomicFile::Commit() {
  // Errors of delayed writes surface at fsync or close, and mean the same as a failed write.
  if (::fchmod(fd_, mode_) != 0 || ::fsync(fd_) != 0) throw Exception("Stream write error");
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) throw Exception("Stream write error");
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
    throw Exception(
        Format("Unable to create file \"%s\": %s", path_.c_str(), std::strerror(errno)));
  }
  temporary_.clear();
  // The rename is only durable once the directory entry is on disk.
  const int directory = ::open(DirectoryOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (directory >= 0) {
    ::fsync(directory);
    ::close(directory);
  }
}

}  // namespace torvek
