// SPDX-License-Identifier: GPL-3.0-or-later
// Every type that the shared MIME database's patterns give a file name. GIO names one and calls
// its guess uncertain when several match (*.html is HTML or XHTML, *.mo a gettext catalogue or
// Modelica source); the judge needs them all, to tell whether every one of them can be judged.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace torvek {

struct MimeGlob {
  int weight = 50;
  std::string type;
  std::string pattern;
  bool case_sensitive = false;
};

// The patterns of one globs2 file ("weight:type:pattern[:flags]" lines); malformed lines and
// comments are passed over.
std::vector<MimeGlob> ParseGlobs2(std::string_view text);

// The types whose patterns match the last component of `name` as the shared MIME database's
// rules pick them: a literal name first, else the longest matching "*.ext" suffix, else any other
// pattern. Sorted by weight, heaviest first, without repeats.
std::vector<std::string> MatchingTypes(const std::vector<MimeGlob>& globs, std::string_view name);

// MatchingTypes over the globs2 files of GIO's MIME directories, read once per process.
std::vector<std::string> CandidateTypes(const std::string& name);

}  // namespace torvek
