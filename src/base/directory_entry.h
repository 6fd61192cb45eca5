// SPDX-License-Identifier: GPL-3.0-or-later
// Names in directories: splitting a path, the umask, and linking in a new name without replacing.
#pragma once

#include <sys/types.h>

#include <string>

namespace torvek {

// The directory part of a path as open() takes it: "." for a bare name, "/" for a root entry.
std::string DirectoryOf(const std::string& path);
// The last component of a path.
std::string NameOf(const std::string& path);
// The process's umask, read without changing it for longer than the two calls.
mode_t CurrentUmask();
// Renames `from` to `to` within `directory` and fails with EEXIST where `to` exists: by the
// no-replace rename, or by a hard link and an unlink where the file system lacks it.
int RenameWithoutReplacing(int directory, const char* from, const char* to);

}  // namespace torvek
