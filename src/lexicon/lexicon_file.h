// SPDX-License-Identifier: GPL-3.0-or-later
// The lexicon's file as the engine will meet it: looked at on a descriptor opened without
// blocking (the engine's own open of a FIFO would wait for a writer for ever), and named so that
// the engine reads the file the name means.
#pragma once

#include <string>

namespace torvek {

// Why `path` cannot be read as a lexicon: the system's reason when it cannot be opened, or "Is a
// directory" or "Not a regular file"; empty for a regular file.
std::string LexiconFileProblem(const std::string& path);

// Like LexiconFileProblem, but empty too when the file cannot be opened at all: the engine's own
// open then reports that, in its words.
std::string LexiconKindProblem(const std::string& path);

// The name the engine is given for `path`. The engine reads a name that begins "file:" as a URI,
// which may name another file ("file:a.TLex" is ./a.TLex, "file:x?vfs=..." more): such a relative
// name gets "./" in front, which makes it a plain path to the same file.
std::string EngineFileName(const std::string& path);

}  // namespace torvek
