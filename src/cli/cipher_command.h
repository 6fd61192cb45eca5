// SPDX-License-Identifier: GPL-3.0-or-later
// torvek-cli encrypt and decrypt.
#pragma once

#include <string>

#include "cli/arguments.h"
#include "lexicon/database_error.h"

namespace torvek::cli {

// "The lexicon "PATH" cannot be read: MESSAGE".
Exception LexiconReadError(const std::string& path, const Exception& error);

// Returns the exit status; throws Exception (status 1) or UsageError (status 2).
int RunCipherCommand(const Arguments& arguments);

// Refuses lexicon paths that are missing, a directory or a FIFO, which the engine would misreport
// or block on.
void CheckLexiconPath(const std::string& path);

// Runs a step that reads the lexicon. The engine's errors ("file is not a database", say) do not
// say which file they are about: they are told with the lexicon's name.
template <class Step>
auto ReadingLexicon(const std::string& path, Step&& step) -> decltype(step()) {
  try {
    return step();
  } catch (const EDatabaseError& error) {
    throw LexiconReadError(path, error);
  } catch (const EInvalidCast& error) {
    throw LexiconReadError(path, error);
  }
}

}  // namespace torvek::cli
