// SPDX-License-Identifier: GPL-3.0-or-later
// The shared MIME database's patterns, matched in the order its documentation gives: literal
// names first, then the longest matching suffix, then the other globs.
#include "judge/rules/name_candidates.h"

#include <fnmatch.h>
#include <gio/gio.h>

#include <algorithm>
#include <cctype>

#include "judge/rules/content_type.h"
#include "judge/rules/mime_files.h"

namespace torvek {

namespace {

// Finds every MIME type that a file name's patterns allow. CandidateTypes loads the patterns once
// through LoadGlobs, which joins what ParseGlobs2 reads from each MIME directory's globs2 file,
// and hands them to MatchingTypes. That sorts the matches into three groups and answers from the
// first group that is not empty. Directory order survives the loading and decides between equal
// weights.
std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

bool HasWildcard(std::string_view text) { return text.find_first_of("*?[") != std::string::npos; }

std::vector<MimeGlob> LoadGlobs() {
  std::vector<MimeGlob> globs;
  UseMimeDatabase();
  for (const gchar* const* dir = g_content_type_get_mime_dirs(); *dir != nullptr; ++dir) {
    if (const std::optional<std::string> text = ReadDatabaseFile(std::string(*dir) + "/globs2")) {
      const std::vector<MimeGlob> found = ParseGlobs2(*text);
      globs.insert(globs.end(), found.begin(), found.end());
    }
  }
  return globs;
}

}  // namespace

std::vector<MimeGlob> ParseGlobs2(std::string_view text) {
  std::vector<MimeGlob> globs;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    // Past the end when the last line has no newline, which ends the loop.
    at = end + 1;
    if (line.empty() || line[0] == '#') continue;
    const size_t first = line.find(':');
    // Without the test, npos + 1 would wrap to 0 and the search would start again at the line's
    // beginning.
    const size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos || first == 0) continue;
    MimeGlob glob;
    const std::string_view weight = line.substr(0, first);
    // Digits only and at most three, with an empty weight refused above, so std::stoi can neither
    // throw nor overflow.
    if (!std::all_of(weight.begin(), weight.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        weight.size() > 3) {
      continue;
    }
    glob.weight = std::stoi(std::string(weight));
    glob.type = line.substr(first + 1, second - first - 1);
    const size_t third = line.find(':', second + 1);
    // In "50:text/x-c++src:*.C:cs" the colons stand at 2, 16 and 20, so the pattern is the 3
    // characters from 17. With no third colon, npos as the count takes the rest of the line.
    glob.pattern =
        line.substr(second + 1, third == std::string_view::npos ? third : third - second - 1);
    if (third != std::string_view::npos) {
      const std::string_view flags = line.substr(third + 1);
      glob.case_sensitive = flags.substr(0, flags.find(':')).find("cs") != std::string_view::npos;
    }
    if (glob.type.empty() || glob.pattern.empty()) continue;
    globs.push_back(std::move(glob));
  }
  return globs;
}

std::vector<std::string> MatchingTypes(const std::vector<MimeGlob>& globs, std::string_view name) {
  const size_t slash = name.rfind('/');
  const std::string base(slash == std::string_view::npos ? name : name.substr(slash + 1));
  const std::string lower = Lower(base);
  // Name and pattern are both lowered or both left alone: "main.C" meets a case-sensitive "*.C" as
  // it stands and a plain "*.c" as "main.c".
  const auto subject = [&](const MimeGlob& glob) -> const std::string& {
    return glob.case_sensitive ? base : lower;
  };
  const auto pattern = [](const MimeGlob& glob, std::string_view text) {
    return glob.case_sensitive ? std::string(text) : Lower(text);
  };
  std::vector<const MimeGlob*> literal;
  std::vector<const MimeGlob*> suffix;
  std::vector<const MimeGlob*> other;
  size_t longest = 0;
  for (const MimeGlob& glob : globs) {
    const std::string_view text = glob.pattern;
    if (!HasWildcard(text)) {
      if (subject(glob) == pattern(glob, text)) literal.push_back(&glob);
    } else if (text[0] == '*' && !HasWildcard(text.substr(1))) {
      const std::string ending = pattern(glob, text.substr(1));
      // For "a.tar.gz", "*.gz" sets longest to 3, then "*.tar.gz" raises it to 7 and drops the
      // former. Endings of equal length stay together; a bare "*" has an empty ending and yields
      // to any longer one.
      if (!subject(glob).ends_with(ending) || ending.size() < longest) continue;
      if (ending.size() > longest) suffix.clear();
      longest = ending.size();
      suffix.push_back(&glob);
    } else if (::fnmatch(pattern(glob, text).c_str(), subject(glob).c_str(), 0) == 0) {
      other.push_back(&glob);
    }
  }
  // The groups never mix, so a light literal beats a heavy suffix: weight only orders types within
  // the chosen group.
  std::vector<const MimeGlob*>& chosen = !literal.empty()  ? literal
                                         : !suffix.empty() ? suffix
                                                           : other;
  std::stable_sort(chosen.begin(), chosen.end(),
                   [](const MimeGlob* a, const MimeGlob* b) { return a->weight > b->weight; });
  std::vector<std::string> types;
  for (const MimeGlob* glob : chosen) {
    // The list is sorted by now, so a repeated type keeps the place of its heaviest pattern.
    if (std::find(types.begin(), types.end(), glob->type) == types.end()) {
      types.push_back(glob->type);
    }
  }
  return types;
}

std::vector<std::string> CandidateTypes(const std::string& name) {
  // Initialised by the first call, even with several threads calling; later changes to the
  // database go unseen until the process restarts.
  static const std::vector<MimeGlob> globs = LoadGlobs();
  return MatchingTypes(globs, name);
}

}  // namespace torvek
