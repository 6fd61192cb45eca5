// SPDX-License-Identifier: GPL-3.0-or-later
// The files of the databases that the judge reads (the shared MIME database's directories,
// libmagic's compiled database), taken only when they are what a database is: a regular file of a
// bounded size. A FIFO there would block the reader for ever, /dev/zero would grow it without end.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace torvek {

// Larger than any database a system ships (the MIME cache is about 150 KiB, libmagic's compiled
// database about 7 MiB).
inline constexpr size_t kMaxDatabaseFile = size_t{64} << 20;

// Whether the path names nothing, or a regular file of at most kMaxDatabaseFile bytes. Looked at
// without opening anything that could block.
bool UsableDatabasePath(const std::string& path);

// The file's bytes when it is a regular file of at most kMaxDatabaseFile bytes; nothing otherwise
// or on any error. Opened without blocking, checked on the descriptor.
std::optional<std::string> ReadDatabaseFile(const std::string& path);

}  // namespace torvek
