// SPDX-License-Identifier: GPL-3.0-or-later
// Error classes whose message is the exact text the user reads.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace torvek {

// Base of every error that reaches the user; the message is shown as it stands.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};

// Input and output failures, such as a shared library that cannot be loaded.
class EInOutError : public Exception {
 public:
  using Exception::Exception;
};

// Memory for a buffer could not be had.
class EOutOfMemory : public Exception {
 public:
  EOutOfMemory() : Exception("Out of memory") {}
};

// What a user reads of any error that reaches the top of a program: an Exception's own message,
// "Out of memory" for every failed allocation, the system's reason for a refused operation (a
// thread that cannot be started, say).
std::string MessageFor(const std::exception& error);

// printf-style formatting for messages; the format strings are fixed texts of ours.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace torvek
