// SPDX-License-Identifier: GPL-3.0-or-later
// What the process that inspects a result's bytes may still do once it is confined: the parsers
// of libmagic, GIO and the decoders read bytes that whoever made the file chose, and one that they
// fool must find nothing to open, write, run or connect to.
#pragma once

#include <span>
#include <string>

namespace torvek {

// Confines the calling process for good (a seccomp filter, no new privileges): it may read from
// and write to `sockets`, manage its memory, read the clock, learn about files it cannot open
// (GIO looks whether its database changed) and end. Opening a file fails with EACCES and an
// ioctl with ENOTTY, so that a library looking for an optional file carries on; any other call
// ends the process with SIGSYS. Everything the inspection needs must be loaded before. Returns
// the reason when the system refuses the filter, empty on success.
std::string ConfineToInspection(std::span<const int> sockets);

}  // namespace torvek
