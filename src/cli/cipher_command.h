// torvek-cli encrypt and decrypt.
#pragma once

#include "cli/arguments.h"

namespace torvek::cli {

// Returns the exit status; throws Exception (status 1) or UsageError (status 2).
int RunCipherCommand(const Arguments& arguments);

// Refuses lexicon paths that are a directory or a FIFO, which the engine would misreport or
// block on; a missing file is left to the engine's own open error.
void CheckLexiconPath(const std::string& path);

}  // namespace torvek::cli
