// SPDX-License-Identifier: GPL-3.0-or-later
// Checks of what a caller must never do. TORVEK_CHECK is always on and guards the edges of a layer:
// a broken condition there is a fault of ours that could corrupt memory or a file, so the process
// names the file, the line and the condition, and aborts (which also undoes what the signal
// handlers know of). Hot loops use assert, which debug and sanitizer builds keep.
#pragma once

namespace torvek {

[[noreturn]] void CheckFailed(const char* file, int line, const char* condition) noexcept;

}  // namespace torvek

#define TORVEK_CHECK(condition)                      \
  (__builtin_expect(static_cast<bool>(condition), 1) \
       ? static_cast<void>(0)                        \
       : ::torvek::CheckFailed(__FILE__, __LINE__, #condition))
