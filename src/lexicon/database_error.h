// SPDX-License-Identifier: GPL-3.0-or-later
// Errors raised by our database layer; the message is the text the user reads.
#pragma once

#include "base/exception.h"

namespace torvek {

// A connection that cannot be opened or a statement the engine refuses.
class EDatabaseError : public Exception {
 public:
  using Exception::Exception;
};

// An error the engine reported, with the engine's extended result code and, when a system call
// failed, the system's error number (0 when none is known), so that a caller can tell running out
// of memory or disk space from a bad file.
class EEngineError : public EDatabaseError {
 public:
  struct Codes {
    int code;          // the engine's extended result code
    int system_error;  // errno of the failed system call, 0 when none is known
  };
  EEngineError(const std::string& message, Codes codes)
      : EDatabaseError(message), code_(codes.code), system_error_(codes.system_error) {}
  int Code() const { return code_; }
  int SystemError() const { return system_error_; }

 private:
  int code_;
  int system_error_;
};

// A field read in a form its kind does not offer, such as a number read as a blob.
class EInvalidCast : public Exception {
 public:
  EInvalidCast() : Exception("Invalid type cast") {}
};

}  // namespace torvek
