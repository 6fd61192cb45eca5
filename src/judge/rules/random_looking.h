// SPDX-License-Identifier: GPL-3.0-or-later
// Whether bytes look as a wrong key leaves them, whatever their name: the judgement of a result
// whose name promises nothing, and of the file that a result would replace.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "judge/protocol/judge_protocol.h"
#include "judge/rules/magic_cookie.h"

namespace torvek {

// Whether the first bytes of a file (at most kPlausibilitySampleBytes) of `file_size` bytes look
// like the result of a wrong key rather than like any file. A wrong key turns a file into bytes
// that no library names and that come near random, from the first byte on, wherever the original
// was varied, and where it held long runs of one byte into runs and short patterns of arbitrary
// bytes. A file of its own is text, a format that a library names, or orderly data, whose header
// is no random run and whose commonest byte is the 0 or 255 that formats pad with. So, in this
// order, the bytes are not random when they are
// - fewer than kFewestJudgedBytes, one byte repeated, or text;
// - of a format whose structure is checked (format_structure.h) and whose signature they begin
//   with: random exactly when the structure is broken;
// - of a type that libmagic and GIO both name, or that libmagic describes (other than as random
//   bytes are described) with a header that is not random;
// and otherwise random when their header or the whole sample comes near random, or, unless they
// begin with a name in letters, when their commonest byte is neither 0, 255 nor a blank or they
// repeat a short pattern of arbitrary values (a run of one byte through a cycle of wrong tables).
bool LooksRandom(std::span<const uint8_t> sample, int64_t file_size, MagicCookie& magic);

}  // namespace torvek
