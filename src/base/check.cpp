// SPDX-License-Identifier: GPL-3.0-or-later
// The report of a broken check: written with plain system calls, since the heap or stdio may be
// what is broken.
#include "base/check.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace torvek {
namespace {

void Put(const char* text) {
  size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t written = ::write(STDERR_FILENO, text, left);
    if (written <= 0) return;
    text += written;
    left -= static_cast<size_t>(written);
  }
}

}  // namespace

void CheckFailed(const char* file, int line, const char* condition) noexcept {
  char number[16];
  char* digit = number + sizeof number;
  *--digit = '\0';
  unsigned value = line > 0 ? static_cast<unsigned>(line) : 0;
  do {
    *--digit = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 && digit > number);
  Put("torvek: internal check failed at ");
  Put(file);
  Put(":");
  Put(digit);
  Put(": ");
  Put(condition);
  Put("\n");
  std::abort();
}

}  // namespace torvek
