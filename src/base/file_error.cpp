// SPDX-License-Identifier: GPL-3.0-or-later
// The wording of file failures.
#include "base/file_error.h"

#include <cstring>

namespace torvek {

// Builds the exceptions for failed file operations and returns them, leaving the throw to the
// caller. The overloads that take an error number turn it into the system's text and hand it to
// those that take a reason, which hold the wording.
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

// The kind picks both texts together: kWrite gives "Stream write error" as the message and a
// detail that begins "Unable to write". The detail is formatted at once, so it does not depend on
// later changes of errno.
EStreamError::EStreamError(Kind kind, const std::string& path, int error)
    : Exception(kind == Kind::kRead ? "Stream read error" : "Stream write error"),
      detail_(Format("Unable to %s \"%s\": %s", kind == Kind::kRead ? "read" : "write",
                     path.c_str(), std::strerror(error))) {}

EStreamError StreamReadError(const std::string& path, int error) {
  return EStreamError(EStreamError::Kind::kRead, path, error);
}

EStreamError StreamWriteError(const std::string& path, int error) {
  return EStreamError(EStreamError::Kind::kWrite, path, error);
}

}  // namespace torvek
