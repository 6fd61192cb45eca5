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
#include "base/unnamed_file.h"

namespace torvek::cli {
namespace {

// Copies a stream that can be read only once into a nameless temporary file, in chunks of at most
// 1 MiB. SpoolToUnnamedFile gets its file from CreateSpoolFile, then alternates reads and writes
// until a read returns 0. A failure at any step leaves as an exception that names the stream, the
// directory or both.
constexpr size_t kCopyBuffer = size_t{1} << 20;

std::string TemporaryDirectory() {
  // An empty TMPDIR counts as unset, because an empty path cannot be opened.
  const char* directory = std::getenv("TMPDIR");
  return directory != nullptr && *directory != '\0' ? directory : "/tmp";
}

[[noreturn]] void SpoolFailed(const std::string& what, int error) {
  throw Exception(Format("Unable to spool %s into a temporary file in \"%s\" (TMPDIR): %s",
                         what.c_str(), TemporaryDirectory().c_str(), std::strerror(error)));
}

}  // namespace

FileDescriptor CreateSpoolFile() {
  const std::string directory = TemporaryDirectory();
  // O_PATH is enough: the descriptor only marks where the file is made.
  const FileDescriptor at(::open(directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  UnnamedFile file;
  if (at.Valid()) file = CreateUnnamedFile(at.Get(), UnnamedFile::Fallback::kRemoveName);
  if (!file.fd.Valid()) {
    throw Exception(Format("Unable to make a temporary file in \"%s\" (TMPDIR): %s",
                           directory.c_str(), std::strerror(errno)));
  }
  // A member of a local object is not moved implicitly on return.
  return std::move(file.fd);
}

FileDescriptor SpoolToUnnamedFile(int fd, const std::string& what, int64_t& size) {
  FileDescriptor spool = CreateSpoolFile();
  std::vector<uint8_t> buffer(kCopyBuffer);
  size = 0;
  for (;;) {
    const ssize_t got = ReadRetrying(fd, buffer.data(), buffer.size());
    if (got < 0) {
      throw Exception(Format("Unable to read %s: %s", what.c_str(), std::strerror(errno)));
    }
    if (got == 0) break;
    // Not the output's failure: the stream did not fit where it waits to be read twice.
    if (!WriteFully(spool.Get(), buffer.data(), got, size)) SpoolFailed(what, errno);
    // Advanced after the write, which was given the count of bytes before this chunk.
    size += got;
  }
  return spool;
}

}  // namespace torvek::cli
