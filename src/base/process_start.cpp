// SPDX-License-Identifier: GPL-3.0-or-later
// The standard descriptors and the dumpable flag.
#include "base/process_start.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>

namespace torvek {
namespace {

bool closed_at_start[3] = {false, false, false};

}  // namespace

void OpenClosedStandardStreams() {
  for (int fd = 0; fd < 3; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is this one, since the lower ones are open by now.
    const int opened = ::open("/dev/null", O_RDWR);
    if (opened != fd) {
      if (opened >= 0) ::close(opened);
      continue;
    }
    closed_at_start[fd] = true;
  }
}

bool StandardStreamWasClosed(int fd) { return fd >= 0 && fd < 3 && closed_at_start[fd]; }

void ForbidCoreDumpsAndTracing() { ::prctl(PR_SET_DUMPABLE, 0); }

}  // namespace torvek
