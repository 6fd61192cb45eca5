// SPDX-License-Identifier: GPL-3.0-or-later
// How much memory the system can give the program without swapping, for the window's whole-file
// load.
#pragma once

#include <cstdint>

namespace torvek {

// The kernel's estimate of the memory available for new allocations (MemAvailable); -1 when it
// gives none.
int64_t AvailableMemory();

}  // namespace torvek
