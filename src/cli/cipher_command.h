// SPDX-License-Identifier: GPL-3.0-or-later
// torvek-cli encrypt and decrypt.
#pragma once

#include <string>

#include "cli/arguments.h"
#include "lexicon/database_error.h"

namespace torvek::cli {

// "The lexicon "PATH" cannot be read: MESSAGE".
Exception LexiconReadError(const std::string& path, const Exception& error);

// Encrypts or decrypts each input into its own output, each committed alone: an input that fails
// is reported by name and the others go on. Returns the exit status, 1 when any input failed;
// throws Exception (status 1) for what fails them all (the lexicon, the phrase, the key) or
// UsageError (status 2).
int RunCipherCommand(const Arguments& arguments);

// Refuses lexicon paths that are missing, a directory or anything but a regular file, which the
// engine would misreport or block on: "The lexicon "PATH" cannot be opened: REASON".
void CheckLexiconPath(const std::string& path);

// Refuses, before the phrase is asked for, a lexicon that the engine cannot read as one: a file
// that is no database, or one without its chunks table. Opens it and asks for one word's count.
void CheckLexiconReadable(const std::string& path);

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
