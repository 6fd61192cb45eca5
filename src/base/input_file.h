// SPDX-License-Identifier: GPL-3.0-or-later
// Files opened for reading and examined on their descriptor: what a name led to is what is read.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "base/file_descriptor.h"

namespace torvek {

struct InputFile {
  FileDescriptor fd;
  struct stat info {};

  bool IsRegular() const { return S_ISREG(info.st_mode); }
  // Whether the size tells how many bytes reading gives. It does not for the pseudo files of /proc
  // and /sys: /proc/cpuinfo says 0 and gives 2 KiB, most of /sys says 4096 and gives a line.
  bool SizeIsLength() const { return size_is_length; }
  bool size_is_length = true;
};

// Opens path for reading without blocking on a FIFO that has no writer and without making a
// terminal ours, and examines the descriptor. Throws "Unable to open file "%s": %s".
InputFile OpenInputFile(const std::string& path);

// Why a file of this mode cannot stand where a regular file is needed ("Is a directory", "Not a
// regular file"); empty for a regular file. The one wording of the rule.
std::string_view NotRegularReason(mode_t mode);

// Throws "Unable to open file "%s": <NotRegularReason>" unless the file is regular.
void RequireRegularFile(const InputFile& file, const std::string& path);

}  // namespace torvek
