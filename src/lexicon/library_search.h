// SPDX-License-Identifier: GPL-3.0-or-later
// Locating the SQLite library file in a few fixed directories before anything is loaded.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

namespace torvek {

// Searched in this order, each without a trailing separator.
inline constexpr std::array<std::string_view, 3> SqliteLibDirs{"/usr/lib64", "/usr/lib", "/lib64"};

// The first entry named libsqlite3.so* whose status can be had (links followed) in the first
// directory holding one, as "directory/name"; else the bare "libsqlite3.so" when that names a
// non-directory in the working directory; else empty. Never fails. Tests pass their own
// directories.
std::string FindSqliteLib(std::span<const std::string_view> directories = SqliteLibDirs);

}  // namespace torvek
