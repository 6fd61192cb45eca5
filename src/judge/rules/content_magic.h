// SPDX-License-Identifier: GPL-3.0-or-later
// Which types the shared MIME database can recognise by content: those with magic rules.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace torvek {

// The types named by the sections of one compiled magic file of the shared MIME database
// ("MIME-Magic\0\n", then "[priority:type]\n" and its rules); what follows a malformed part is
// not read.
std::vector<std::string> TypesInMagicFile(std::span<const char> file);

// Whether the database has magic rules for `type` or for a type it is a kind of (the database's
// Zip rules recognise an OpenDocument text). Reads the magic files of GIO's MIME directories once
// per process (about 30 KB); thread-safe.
bool RecognisableByContent(const std::string& type);

}  // namespace torvek
