// SPDX-License-Identifier: GPL-3.0-or-later
// The one rule for files written before they may have a name: the save's result, the spool of a
// stream.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/file_descriptor.h"
#include "base/termination.h"

namespace torvek {

// A private (0600), readable and writable file without a name in a directory: it is gone when it
// is closed, whatever ends the process. Where the file system cannot make one (FUSE, vfat and exfat
// sticks, some NFS), a named file stands in. With kRemoveName its name is removed at once, and the
// file is as good as unnamed. With kKeepName (the file is to be linked in under another name) it is
// kept as `name`, removed by every catchable signal for as long as `guard` lives; only SIGKILL or a
// power cut can leave it behind.
struct UnnamedFile {
  enum class Fallback { kRemoveName, kKeepName };

  FileDescriptor fd;
  std::string name;  // the stand-in's name in the directory; empty for a truly unnamed file
  std::unique_ptr<TemporaryPathGuard> guard;
};

// How every name of TemporaryName begins: whoever finds such a file after a SIGKILL knows whose it
// is, and tests look for leftovers by it.
inline constexpr std::string_view kTemporaryNamePrefix = ".torvek-temporary-";

// A name that no one else uses, which marks the file as ours: kTemporaryNamePrefix and twelve
// random letters and digits.
std::string TemporaryName();

// Returns a file whose descriptor is invalid, with errno set, when the directory refuses it (no
// permission, no space, not a directory). directory_fd must stay open while the guard lives.
UnnamedFile CreateUnnamedFile(int directory_fd, UnnamedFile::Fallback fallback);

// The named stand-in itself, for a caller that could not give an unnamed file its name (no /proc
// to link it in through).
UnnamedFile CreateNamedStandIn(int directory_fd, UnnamedFile::Fallback fallback);

}  // namespace torvek
