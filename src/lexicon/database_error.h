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

// A field read in a form its kind does not offer, such as a number read as a blob.
class EInvalidCast : public Exception {
 public:
  EInvalidCast() : Exception("Invalid type cast") {}
};

}  // namespace torvek
