// SPDX-License-Identifier: GPL-3.0-or-later
// What reaches the terminal of a text from outside: every character that a terminal obeys, hides
// or uses to reorder what follows is shown as the bytes it is made of.
#include "cli/terminal_text.h"

#include <gtest/gtest.h>

#include <string>

namespace torvek::cli {
namespace {

TEST(TerminalText, ShowsTheBytesOfEveryCharacterThatIsNotShownAsItIs) {
  struct Case {
    const char* label;
    std::string text;
    std::string shown;
  };
  const Case kCases[] = {
      {"plain", "report.pdf", "report.pdf"},
      {"UTF-8 letters", "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x94\x91",
       "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x94\x91"},
      {"C0 and DEL", "a\x1b[31m\x07\x7f", "a\\x1b[31m\\x07\\x7f"},
      {"C1", "csi\xc2\x9b", "csi\\xc2\\x9b"},
      {"not UTF-8", "\xff\xc3(\xe2\x82", "\\xff\\xc3(\\xe2\\x82"},
      {"overlong", "\xc0\xaf", "\\xc0\\xaf"},
      {"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
      // A name that ends in .exe but shows as "reportexe.txt".
      {"right-to-left override", "report\xe2\x80\xaetxt.exe", "report\\xe2\\x80\\xaetxt.exe"},
      {"left-to-right and right-to-left marks", "a\u200Eb\u200F",
       "a\\xe2\\x80\\x8eb\\xe2\\x80\\x8f"},
      {"embeddings and pop", "\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad",
       "\\xe2\\x80\\xaa\\xe2\\x80\\xab\\xe2\\x80\\xac\\xe2\\x80\\xad"},
      {"isolates", "\xe2\x81\xa6x\xe2\x81\xa7y\xe2\x81\xa8z\xe2\x81\xa9",
       "\\xe2\\x81\\xa6x\\xe2\\x81\\xa7y\\xe2\\x81\\xa8z\\xe2\\x81\\xa9"},
      {"Arabic letter mark", "\xd8\x9c", "\\xd8\\x9c"},
      {"zero width space and joiner", "a\u200Bb\u200D", "a\\xe2\\x80\\x8bb\\xe2\\x80\\x8d"},
      {"soft hyphen", "a\u00ADb", "a\\xc2\\xadb"},
      {"byte order mark", "\xef\xbb\xbfname", "\\xef\\xbb\\xbfname"},
      {"tag character", "x\xf3\xa0\x80\x81", "x\\xf3\\xa0\\x80\\x81"},
      {"line separator", "one\xe2\x80\xa8two", "one\\xe2\\x80\\xa8two"},
      {"paragraph separator", "one\xe2\x80\xa9two", "one\\xe2\\x80\\xa9two"},
      // Neighbours of the escaped ranges that are shown: a dash, an ellipsis, a no-break space.
      {"shown neighbours", "\xe2\x80\x90\xe2\x80\xa6\xc2\xa0", "\xe2\x80\x90\xe2\x80\xa6\xc2\xa0"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(TerminalText(c.text), c.shown);
  }
}

}  // namespace
}  // namespace torvek::cli
