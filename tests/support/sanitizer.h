// SPDX-License-Identifier: GPL-3.0-or-later
// What a sanitized build changes in how a process ends.
#pragma once

#include <signal.h>

namespace torvek::testing {

// AddressSanitizer handles the crash signals before we do; ours undo and then hand the signal to
// the handling that was there before (theirs), which reports and ends the process with status 1
// instead of by the signal.
constexpr bool SanitizerEndsProcessOn(int signal_number) {
#if defined(__SANITIZE_ADDRESS__)
  return signal_number == SIGSEGV || signal_number == SIGBUS || signal_number == SIGFPE;
#else
  static_cast<void>(signal_number);
  return false;
#endif
}

}  // namespace torvek::testing
