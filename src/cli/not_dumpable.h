// SPDX-License-Identifier: GPL-3.0-or-later
// Keeps the process out of core dumps and away from other processes' tracing while it holds the
// phrase or the key.
#pragma once

#include <sys/prctl.h>

namespace torvek::cli {

// While the object lives, the process leaves no core dump and cannot be traced by other processes
// of the same user; the setting it had is restored after.
class NotDumpable {
 public:
  NotDumpable() : was_(::prctl(PR_GET_DUMPABLE)) { ::prctl(PR_SET_DUMPABLE, 0); }
  ~NotDumpable() {
    if (was_ > 0) ::prctl(PR_SET_DUMPABLE, was_);
  }
  NotDumpable(const NotDumpable&) = delete;
  NotDumpable& operator=(const NotDumpable&) = delete;

 private:
  int was_;
};

}  // namespace torvek::cli
