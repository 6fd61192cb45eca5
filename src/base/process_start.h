// SPDX-License-Identifier: GPL-3.0-or-later
// What both programs do first thing, before they read anything: the standard descriptors made safe
// and the process kept out of core dumps and other processes' reach.
#pragma once

namespace torvek {

// Descriptors 0, 1 and 2 may be closed by whoever started us (`2>&-`). The next file opened would
// then take that number, and a message meant for standard error would land in it. Opens /dev/null
// on each that is closed.
void OpenClosedStandardStreams();

// Whether standard descriptor fd (0, 1 or 2) was closed when the program started: reading it
// gives nothing and writing it reaches no one, which must not pass for success.
bool StandardStreamWasClosed(int fd);

// The phrase may be in the environment already, and later in memory: from the first moment the
// process leaves no core dump and other processes of the user cannot trace it or read its memory
// (/proc/PID/mem, /proc/PID/environ).
void ForbidCoreDumpsAndTracing();

}  // namespace torvek
