// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/directory_entry.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace torvek {

// Splits paths at the last slash and works on the umask and directory entries through plain system
// calls.
std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Without a slash, npos + 1 wraps to 0 and the whole path is the name; "dir/" gives an empty one.
std::string NameOf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

mode_t CurrentUmask() {
  // umask gives the old mask only in exchange for a new one, so the next call puts it back.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

int RenameWithoutReplacing(int directory, const char* from, const char* to) {
  if (::renameat2(directory, from, directory, to, RENAME_NOREPLACE) == 0) return 0;
  // These two mean that the no-replace rename is not supported here; other errors, EEXIST among
  // them, are final.
  if (errno != EINVAL && errno != ENOSYS) return -1;
  // linkat also fails with EEXIST on a taken name, so the fallback replaces nothing either.
  if (::linkat(directory, from, directory, to, 0) != 0) return -1;
  ::unlinkat(directory, from, 0);
  return 0;
}

}  // namespace torvek
