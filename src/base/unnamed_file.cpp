// SPDX-License-Identifier: GPL-3.0-or-later
// Unnamed files, and the named stand-in where a file system has none.
#include "base/unnamed_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace torvek {
namespace {

// Errors by which a file system says it cannot make unnamed files; a kernel without O_TMPFILE takes
// it for O_DIRECTORY and says EISDIR. Any other error (permission, space) is the directory's
// answer, and a named file would get the same.
bool CannotMakeUnnamed(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
}

}  // namespace

std::string TemporaryName() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  uint8_t random[12] = {};
  if (::getrandom(random, sizeof random, GRND_NONBLOCK) != sizeof random) {
    const auto fallback = static_cast<uint64_t>(::getpid()) ^ reinterpret_cast<uintptr_t>(&random);
    std::memcpy(random, &fallback, sizeof fallback);
  }
  std::string name(kTemporaryNamePrefix);
  for (const uint8_t byte : random) name += kLetters[byte % (sizeof kLetters - 1)];
  return name;
}

UnnamedFile CreateUnnamedFile(int directory_fd, UnnamedFile::Fallback fallback) {
  UnnamedFile file;
  file.fd = FileDescriptor(::openat(directory_fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (file.fd.Valid() || !CannotMakeUnnamed(errno)) return file;
  return CreateNamedStandIn(directory_fd, fallback);
}

UnnamedFile CreateNamedStandIn(int directory_fd, UnnamedFile::Fallback fallback) {
  UnnamedFile file;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = TemporaryName();
    // Signals wait between the file's making and its guarding, so no moment leaves it unguarded.
    const TerminationSignalsBlocked blocked;
    file.fd = FileDescriptor(::openat(directory_fd, name.c_str(),
                                      O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!file.fd.Valid()) {
      if (errno == EEXIST) continue;
      return file;
    }
    if (fallback == UnnamedFile::Fallback::kRemoveName) {
      ::unlinkat(directory_fd, name.c_str(), 0);
      return file;
    }
    file.guard = std::make_unique<TemporaryPathGuard>(directory_fd, name.c_str());
    file.name = std::move(name);
    return file;
  }
  errno = EEXIST;
  return file;
}

}  // namespace torvek
