// SPDX-License-Identifier: GPL-3.0-or-later
// Where the running program's file is, for the files that are installed beside it.
#pragma once

#include <string>

namespace torvek {

// The running program's file, links resolved: as the kernel reports it (/proc/self/exe), or where
// no /proc is mounted (a chroot, a mount namespace) the name it was started by, resolved against
// the directory it was started in. Empty when neither tells.
std::string ProgramPath();

}  // namespace torvek
