// SPDX-License-Identifier: GPL-3.0-or-later
// The wording of file failures.
#include "base/file_error.h"

#include <cstring>

namespace torvek {

Exception OpenFileError(const std::string& path, int error) {
  return OpenFileError(path, std::strerror(error));
}

Exception OpenFileError(const std::string& path, const std::string& reason) {
  return Exception(Format("Unable to open file \"%s\": %s", path.c_str(), reason.c_str()));
}

Exception CreateFileError(const std::string& path, int error) {
  return CreateFileError(path, std::strerror(error));
}

Exception CreateFileError(const std::string& path, const std::string& reason) {
  return Exception(Format("Unable to create file \"%s\": %s", path.c_str(), reason.c_str()));
}

Exception StreamReadError() { return Exception("Stream read error"); }

Exception StreamWriteError() { return Exception("Stream write error"); }

}  // namespace torvek
