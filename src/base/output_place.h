// SPDX-License-Identifier: GPL-3.0-or-later
// Where an output goes, told apart from where an input comes from: files by device and inode,
// names that lead through a descriptor's link, and the place an output not made yet will take.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>

namespace torvek {

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

FileIdentity IdentityOf(const struct stat& info);

// Whether the name leads through a descriptor's link (/dev/fd/N, /dev/stdout, /proc/PID/fd/N):
// the kernel follows such a link to the descriptor's file, while its text ("pipe:[123]",
// "/tmp/x (deleted)") is no path, and writing beside it would write somewhere else. The name's
// links are followed one by one, as the kernel follows them, until one in a proc file system's
// "fd" directory or the end.
bool ThroughDescriptorLink(const std::string& path);

// Where an output will be, for comparing outputs with inputs and with each other: the file it
// reaches now (links followed, as writing follows them), or, while there is none, its directory
// and name.
struct OutputPlace {
  std::optional<FileIdentity> file;
  std::optional<FileIdentity> directory;
  std::string name;
  bool Same(const OutputPlace& other) const;
};
OutputPlace PlaceOfName(const std::string& path);
// The place of an output that is an open descriptor's file; none when it cannot be told.
OutputPlace PlaceOfDescriptor(int fd);

}  // namespace torvek
