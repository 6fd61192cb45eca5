// SPDX-License-Identifier: GPL-3.0-or-later
// The types that the shared MIME database's patterns give a name, chosen as its rules choose.
#include "judge/rules/name_candidates.h"

#include <gtest/gtest.h>

namespace torvek {
namespace {

constexpr char kGlobs[] =
    "# a comment\n"
    "80:text/html:*.html\n"
    "50:application/xhtml+xml:*.html\n"
    "50:application/gzip:*.gz\n"
    "50:application/x-compressed-tar:*.tar.gz\n"
    "50:text/x-makefile:makefile\n"
    "50:text/x-readme:README*\n"
    "50:text/x-csrc:*.c:cs\n"
    "50:text/x-c++src:*.C:cs\n"
    "not a line\n"
    "1000:too/heavy:*.x\n"
    "50:text/x-log:*.log:cs,other:extra\n";

TEST(NameCandidates, PatternsAreChosenAsTheDatabaseChoosesThem) {
  const std::vector<MimeGlob> globs = ParseGlobs2(kGlobs);
  ASSERT_EQ(globs.size(), 9U);
  struct Case {
    const char* name;
    std::vector<std::string> types;
  };
  const Case cases[] = {
      {"page.html", {"text/html", "application/xhtml+xml"}},  // heaviest first
      {"dir/PAGE.HTML", {"text/html", "application/xhtml+xml"}},
      {"a.tar.gz", {"application/x-compressed-tar"}},  // the longest suffix wins
      {"a.gz", {"application/gzip"}},
      {"Makefile", {"text/x-makefile"}},  // a literal name, matched without case
      {"README.md", {"text/x-readme"}},   // a pattern that is not a plain suffix
      {"main.c", {"text/x-csrc"}},        // case-sensitive patterns
      {"main.C", {"text/x-c++src"}},
      {"x.log", {"text/x-log"}},
      {"x.LOG", {}},
      {"nothing.here", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(MatchingTypes(globs, c.name), c.types) << c.name;
}

TEST(NameCandidates, TheSystemDatabaseGivesSeveralTypesForUncertainNames) {
  const std::vector<std::string> html = CandidateTypes("page.html");
  EXPECT_NE(std::find(html.begin(), html.end(), "text/html"), html.end());
  EXPECT_GE(html.size(), 2U);
  EXPECT_EQ(CandidateTypes("report.pdf"), std::vector<std::string>{"application/pdf"});
}

}  // namespace
}  // namespace torvek
