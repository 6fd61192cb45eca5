// SPDX-License-Identifier: GPL-3.0-or-later
// The report of a broken check: written with plain system calls, since the heap or stdio may be
// what is broken, in one piece, and by the first thread that finds a broken check.
#include "base/check.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>

namespace torvek {
namespace {

// Appends text to the line, cut where the line is full.
void Append(char* line, size_t& used, size_t capacity, const char* text) {
  // The line is written by its length, never read as a C string: no terminating null is wanted.
  for (; used < capacity && *text != '\0'; ++used, ++text) line[used] = *text;
}

}  // namespace

void CheckFailed(const char* file, int line, const char* condition) noexcept {
  // A second thread that finds a broken check waits for the first one's report and abort.
  static std::atomic<bool> reporting{false};
  if (reporting.exchange(true)) {
    for (;;) ::pause();
  }
  char number[16];
  char* digit = number + sizeof number;
  *--digit = '\0';
  unsigned value = line > 0 ? static_cast<unsigned>(line) : 0;
  do {
    *--digit = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 && digit > number);
  char report[1024];
  size_t used = 0;
  for (const char* part : {"torvek: internal check failed at ", file, ":",
                           static_cast<const char*>(digit), ": ", condition}) {
    Append(report, used, sizeof report - 1, part);
  }
  report[used++] = '\n';
  for (size_t written = 0; written < used;) {
    const ssize_t n = ::write(STDERR_FILENO, report + written, used - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  std::abort();
}

}  // namespace torvek
