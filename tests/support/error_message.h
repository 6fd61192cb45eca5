// SPDX-License-Identifier: GPL-3.0-or-later
// The message of the error that an action throws, for tests that compare whole messages.
#pragma once

#include <string>

#include "base/exception.h"

namespace torvek::testing {

// The message of the Error (an Exception by default) that the action throws; empty when it throws
// none. Errors of other classes go on, so that a test sees an error of the wrong class fail.
template <class Error = Exception, class Action>
std::string MessageOf(Action&& action) {
  try {
    action();
  } catch (const Error& error) {
    return error.what();
  }
  return {};
}

}  // namespace torvek::testing
