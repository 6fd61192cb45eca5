// SPDX-License-Identifier: GPL-3.0-or-later
// Text from outside (lexicon texts, file names in messages) made safe to print on a terminal.
#pragma once

#include <string>
#include <string_view>

namespace torvek::cli {

// The text with every byte that a terminal could take for a command, or that would change how the
// rest is shown, given as \xNN instead: the control characters (C0, DEL and the C1 range), the
// format characters of Unicode (general category Cf: bidirectional controls such as U+202E, which
// shows what follows reversed, zero-width characters, the byte order mark), the line and paragraph
// separators U+2028 and U+2029, and bytes that are not well-formed UTF-8, which some terminals read
// as C1 controls. Each byte of such a character is escaped. Other text, UTF-8 included, stays as
// it is.
std::string TerminalText(std::string_view text);

}  // namespace torvek::cli
