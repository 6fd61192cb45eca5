// SPDX-License-Identifier: GPL-3.0-or-later
// Where the mnemonic phrase comes from: a file, a descriptor, the environment or the terminal.
#pragma once

#include <string>

#include "base/byte_buffer.h"
#include "cli/arguments.h"

namespace torvek::cli {

// The phrase in a buffer that is wiped when freed. The terminal asks twice when confirm is set.
ByteBuffer ReadPhrase(const Arguments& arguments, bool confirm);

// Refuses a --phrase-fd that is not open for reading, or that was closed when the program started
// (its number then holds the /dev/null that made it safe), before the command opens anything: a
// file of ours would otherwise take that number, and the phrase would be read from it.
void CheckPhraseDescriptor(const Arguments& arguments);

// Moves TORVEK_PHRASE into a buffer that is wiped when freed, wipes the variable's bytes where
// they lie and removes it. The program does this first thing, before any input is read; ReadPhrase
// then takes what was moved, when no file or descriptor gives the phrase.
void TakePhraseFromEnvironment();

// Where ReadPhrase takes the phrase from, for a message: "from \"FILE\"", "from standard input",
// "from descriptor N", "in TORVEK_PHRASE" or "typed at the prompt".
std::string PhraseSourceName(const Arguments& arguments);

}  // namespace torvek::cli
