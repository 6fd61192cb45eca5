// SPDX-License-Identifier: GPL-3.0-or-later
// The lexicon's file, examined on a descriptor.
#include "lexicon/lexicon_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "base/file_descriptor.h"
#include "base/input_file.h"

namespace torvek {

namespace {

// The problem, and whether the file could be opened at all.
std::string Examine(const std::string& path, bool& opened) {
  const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  opened = fd.Valid();
  struct stat info {};
  if (!fd.Valid()) {
    // What cannot be opened at all (a socket) is still told by its kind where it has one.
    const int error = errno;
    if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
      return std::string(NotRegularReason(info.st_mode));
    }
    return std::strerror(error);
  }
  if (::fstat(fd.Get(), &info) != 0) return std::strerror(errno);
  return std::string(NotRegularReason(info.st_mode));
}

}  // namespace

std::string LexiconFileProblem(const std::string& path) {
  bool opened = false;
  return Examine(path, opened);
}

std::string LexiconKindProblem(const std::string& path) {
  bool opened = false;
  const std::string problem = Examine(path, opened);
  return opened ? problem : std::string();
}

std::string EngineFileName(const std::string& path) {
  return path.starts_with("file:") ? "./" + path : path;
}

}  // namespace torvek
