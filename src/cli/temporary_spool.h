// SPDX-License-Identifier: GPL-3.0-or-later
// Unnamed temporary files for data that has no file of its own: a stream read once, and the
// first pass's results of a result that goes to a stream (see OrderedOutput).
#pragma once

#include <cstdint>
#include <string>

#include "base/file_descriptor.h"

namespace torvek::cli {

// A readable and writable file with no name in $TMPDIR (or /tmp); gone when closed. Throws
// "Unable to make a temporary file in "DIR" (TMPDIR): REASON".
FileDescriptor CreateSpoolFile();
// Copies everything from fd into a spool file; size receives the byte count. `what` names the
// stream in the messages ("standard input", or a file's name in quotes).
FileDescriptor SpoolToUnnamedFile(int fd, const std::string& what, int64_t& size);

}  // namespace torvek::cli
