// SPDX-License-Identifier: GPL-3.0-or-later
// torvek-cli key and torvek-cli lexicon info, check and create.
#pragma once

#include <cstdio>

#include "cli/arguments.h"

namespace torvek::cli {

// What the phrase takes from the lexicon, word by word, and the key stream's size; never a key
// byte. Returns the exit status; throws Exception (status 1) or UsageError (status 2). Tests pass
// their own output stream.
int RunKeyCommand(const Arguments& arguments, std::FILE* out = stdout);

// lexicon info, check and create. Check returns 1 when it finds any problem.
int RunLexiconCommand(const Arguments& arguments, std::FILE* out = stdout);

}  // namespace torvek::cli
