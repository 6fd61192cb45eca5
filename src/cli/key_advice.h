// SPDX-License-Identifier: GPL-3.0-or-later
// What torvek-cli says beyond a refused key's message, and its warning about the public sample.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "lexicon/key_preparation.h"

namespace torvek::cli {

// The lines that follow a refused key's message (which both programs give alike): for a fault of
// the lexicon, its name and the command that lists every problem in it; for a phrase without a
// word, where it came from and what a phrase is; for a phrase of which no word is in the
// lexicon, the command that shows which words it knows. Empty where the message says all.
std::vector<std::string> KeyRefusalAdvice(const EKeyRefused& refusal, const Arguments& arguments);

// The warning for a run with the public sample lexicon, or nothing for any other lexicon.
std::optional<std::string> PublicSampleWarning(const std::string& lexicon_path);

// A word as a POSIX shell reads it back: as it is when it is made of harmless characters only,
// else between single quotes.
std::string ShellWord(const std::string& word);

}  // namespace torvek::cli
