// SPDX-License-Identifier: GPL-3.0-or-later
// Unnamed temporary files for data that has no file of its own (standard input and output).
#pragma once

#include <cstdint>
#include <string>

#include "base/file_descriptor.h"

namespace torvek::cli {

// A readable and writable file with no name, in $TMPDIR or /tmp; gone when closed.
FileDescriptor CreateUnnamedFile();
// Copies everything from fd into an unnamed file; size receives the byte count. `what` names the
// stream in the message of a spool that cannot be written (a full disk, say).
FileDescriptor SpoolToUnnamedFile(int fd, const std::string& what, int64_t& size);
// Copies size bytes of fd from offset 0 to out_fd. Throws "Stream write error".
void CopyOut(int fd, int64_t size, int out_fd);

}  // namespace torvek::cli
