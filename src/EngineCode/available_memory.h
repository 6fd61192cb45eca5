// SPDX-License-Identifier: GPL-3.0-or-later
// How much memory the program may still take for the window's whole-file load: what the system can
// give without swapping, and what the process's limits leave.
#pragma once

#include <cstdint>

namespace torvek {

// The kernel's estimate of the memory available for new allocations (MemAvailable); -1 when it
// gives none.
int64_t SystemAvailableMemory();

// What the process's limits on its address space and its data (RLIMIT_AS, RLIMIT_DATA) leave
// beyond what it uses now (VmSize, VmData); -1 when no limit is set.
int64_t RoomUnderLimits();

// What a run takes besides the file itself: the threads' stacks of the passes, the reader's
// windows, and GLib's and GTK's own threads and buffers. An allocation that the limits refuse
// would end the program (GLib aborts when it cannot start a thread) rather than fail the run.
int64_t RunOverhead();

}  // namespace torvek
