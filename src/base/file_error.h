// SPDX-License-Identifier: GPL-3.0-or-later
// The messages of failed file operations, each worded here and nowhere else.
#pragma once

#include <string>

#include "base/exception.h"

namespace torvek {

// "Unable to open file "PATH": REASON", the reason being the system's text for the error number,
// or a text of ours for what the system does not refuse.
Exception OpenFileError(const std::string& path, int error);
Exception OpenFileError(const std::string& path, const std::string& reason);
// "Unable to create file "PATH": REASON".
Exception CreateFileError(const std::string& path, int error);
Exception CreateFileError(const std::string& path, const std::string& reason);

// A read or write that stopped short after the file was opened. The message is the short text
// that the window shows ("Stream read error", "Stream write error"); Detail() names the file and
// the system's reason ("Unable to write "PATH": No space left on device"), as torvek-cli tells it.
class EStreamError : public Exception {
 public:
  enum class Kind { kRead, kWrite };
  EStreamError(Kind kind, const std::string& path, int error);
  const std::string& Detail() const { return detail_; }

 private:
  std::string detail_;
};
EStreamError StreamReadError(const std::string& path, int error);
EStreamError StreamWriteError(const std::string& path, int error);

}  // namespace torvek
