// SPDX-License-Identifier: GPL-3.0-or-later
// Spooling through unnamed files keeps memory bounded for any size of stream.
#include "cli/temporary_spool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/file_error.h"

namespace torvek::cli {
namespace {

constexpr size_t kCopyBuffer = size_t{1} << 20;

std::string TemporaryDirectory() {
  const char* directory = std::getenv("TMPDIR");
  return directory != nullptr && *directory != '\0' ? directory : "/tmp";
}

}  // namespace

FileDescriptor CreateUnnamedFile() {
  const std::string directory = TemporaryDirectory();
  int fd = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) {
    // File systems without unnamed files get a named one, removed at once.
    std::string name = directory + "/torvek-XXXXXX";
    fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(name.c_str());
  }
  if (fd < 0) {
    throw CreateFileError(directory, errno);
  }
  return FileDescriptor(fd);
}

FileDescriptor SpoolToUnnamedFile(int fd, const std::string& what, int64_t& size) {
  FileDescriptor spool = CreateUnnamedFile();
  std::vector<uint8_t> buffer(kCopyBuffer);
  size = 0;
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw StreamReadError();
    if (got == 0) break;
    if (!WriteFully(spool.Get(), buffer.data(), got, size)) {
      // Not the output's failure: the stream did not fit where it waits to be read twice.
      throw Exception(Format("Unable to spool %s into a temporary file in \"%s\": %s", what.c_str(),
                             TemporaryDirectory().c_str(), std::strerror(errno)));
    }
    size += got;
  }
  return spool;
}

void CopyOut(int fd, int64_t size, int out_fd) {
  std::vector<uint8_t> buffer(kCopyBuffer);
  for (int64_t offset = 0; offset < size;) {
    const int64_t n = std::min<int64_t>(static_cast<int64_t>(buffer.size()), size - offset);
    if (!ReadFully(fd, buffer.data(), n, offset)) throw StreamReadError();
    for (int64_t written = 0; written < n;) {
      const ssize_t w = ::write(out_fd, buffer.data() + written, static_cast<size_t>(n - written));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) throw StreamWriteError();
      written += w;
    }
    offset += n;
  }
}

}  // namespace torvek::cli
