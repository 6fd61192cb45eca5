// SPDX-License-Identifier: GPL-3.0-or-later
// The first bytes of an existing file, as evidence of what kind of file stands where a result
// would go.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace torvek {

struct FileHead {
  std::vector<uint8_t> bytes;  // the first min(count, size) bytes
  int64_t size = 0;            // of the whole file
};

// The first `count` bytes of the regular file that `fd` is open on (for reading), or nothing when
// it is no regular file or cannot be read.
std::optional<FileHead> ReadFileHead(int fd, size_t count);

// The same for the file that `path` names, links followed; nothing when there is none, it is no
// regular file, or it may not be read. Never blocks on a FIFO and never takes a terminal.
std::optional<FileHead> ReadFileHead(const std::string& path, size_t count);

// The first min(`wanted`, `size`) bytes of the input of `size` bytes open as `fd`, as a judgement
// of it wants them. Throws StreamReadError naming `name`: a source that cannot be read fails its
// run here as it would in the passes.
std::vector<uint8_t> FirstBytes(int fd, int64_t size, size_t wanted, const std::string& name);

}  // namespace torvek
