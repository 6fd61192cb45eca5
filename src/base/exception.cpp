// SPDX-License-Identifier: GPL-3.0-or-later
// printf-style formatting of messages, shared by every layer.
#include "base/exception.h"

#include <cstdarg>
#include <cstdio>
#include <new>
#include <system_error>
#include <vector>

namespace torvek {

// Turns a caught error into the text for the user, trying the program's own class before the
// standard ones, and formats messages in two passes, one to measure and one to write.
std::string MessageFor(const std::exception& error) {
  if (const auto* ours = dynamic_cast<const Exception*>(&error)) return ours->Message();
  if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr) return EOutOfMemory().Message();
  if (const auto* refused = dynamic_cast<const std::system_error*>(&error)) {
    return "The system refused an operation: " + refused->code().message();
  }
  return std::string("Internal error: ") + error.what();
}

std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // A pass uses up its va_list, so measuring takes a copy and writing takes the original.
  va_list copy;
  va_copy(copy, args);
  const int needed = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string result;
  if (needed > 0) {
    result.resize(static_cast<size_t>(needed));
    // The count leaves out the terminating null: for "ab" needed is 2 and the limit 3, the null
    // landing on the string's own terminator.
    std::vsnprintf(result.data(), result.size() + 1, format, args);
  }
  va_end(args);
  return result;
}

}  // namespace torvek
