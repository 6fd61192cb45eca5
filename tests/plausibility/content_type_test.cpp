// SPDX-License-Identifier: GPL-3.0-or-later
// What names promise, which found types keep a promise, and descriptions in a sentence.
#include "plausibility/content_type.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace torvek {
namespace {

TEST(TypeFromName, SpecificNamesPromiseTheirType) {
  struct Case {
    const char* name;
    const char* type;
    bool text;
  };
  const Case cases[] = {
      {"report.pdf", "application/pdf", false},
      {"picture.png", "image/png", false},
      {"photo.jpg", "image/jpeg", false},
      {"notes.txt", "text/plain", true},
      {"drawing.svg", "image/svg+xml", true},
      {"main.c", "text/x-csrc", true},
      {"backup.tar.gz", "application/x-compressed-tar", false},
      {"letter.odt", "application/vnd.oasis.opendocument.text", false},
      // The output of a decryption: the source's name without .Tv2.
      {"dir/report.pdf", "application/pdf", false},
  };
  for (const Case& c : cases) {
    const std::optional<PromisedType> promised = TypeFromName(c.name);
    ASSERT_TRUE(promised) << c.name;
    EXPECT_EQ(promised->types, std::vector<std::string>{c.type}) << c.name;
    EXPECT_EQ(promised->text, c.text) << c.name;
    EXPECT_FALSE(promised->description.empty()) << c.name;
  }
}

TEST(TypeFromName, UnspecificNamesPromiseNothing) {
  for (const char* name : {
           "file.unknownextension",  // no type claims it
           "data.bin",               // application/octet-stream
           "noextension",            // nothing to go by
           "module.pm",              // Perl or PageMaker: one of them cannot be judged
           "words.sqlite",           // no type claims it here
           "report.pdf.Tv2",         // our own: random by design
           "x.Tv2",
       }) {
    EXPECT_FALSE(TypeFromName(name)) << name;
  }
}

// Names that several types claim promise them all, when each can be judged: text, or a format
// whose structure is checked.
TEST(TypeFromName, NamesOfSeveralJudgeableTypesPromiseThemAll) {
  struct Case {
    const char* name;
    const char* first;
    const char* also;
    bool text;
  };
  const Case cases[] = {
      {"page.html", "text/html", "application/xhtml+xml", true},
      {"data.json", "application/json", "application/schema+json", true},
      {"messages.mo", "application/x-gettext-translation", "text/x-modelica", false},
  };
  for (const Case& c : cases) {
    const std::optional<PromisedType> promised = TypeFromName(c.name);
    ASSERT_TRUE(promised) << c.name;
    ASSERT_FALSE(promised->types.empty());
    EXPECT_EQ(promised->types.front(), c.first) << c.name;
    EXPECT_NE(std::find(promised->types.begin(), promised->types.end(), c.also),
              promised->types.end())
        << c.name;
    EXPECT_EQ(promised->text, c.text) << c.name;
  }
}

TEST(Keeps, FoundTypesThatKeepOrBreakAPromise) {
  struct Case {
    const char* name;
    const char* found;
    bool keeps;
  };
  const Case cases[] = {
      {"a.pdf", "application/pdf", true},
      {"a.docx", "application/zip", true},  // an Office Open XML document is a Zip archive
      {"a.zip", "application/vnd.openxmlformats-officedocument.wordprocessingml.document", true},
      {"a.tar.gz", "application/gzip", true},
      {"a.txt", "text/x-c", true},                   // both text
      {"a.py3", "text/x-script.python", true},       // text by its name, unknown to GIO
      {"a.svg", "text/xml", true},                   // both text
      {"a.pdf", "application/octet-stream", false},  // nothing found
      {"a.pdf", "application/x-dosexec", false},
      {"a.png", "image/jpeg", false},
      {"a.txt", "application/octet-stream", false},
      {"a.c", "application/zlib", false},
      {"a.pdf", "", false},
  };
  for (const Case& c : cases) {
    const std::optional<PromisedType> promised = TypeFromName(c.name);
    ASSERT_TRUE(promised) << c.name;
    EXPECT_EQ(Keeps(*promised, c.found), c.keeps) << c.name << " holding " << c.found;
  }
}

TEST(WithArticle, EnglishArticles) {
  struct Case {
    const char* description;
    const char* expected;
  };
  const Case cases[] = {
      {"PDF document", "a PDF document"},
      {"SVG image", "an SVG image"},
      {"HTML document", "an HTML document"},
      {"XML document", "an XML document"},
      {"JPEG image", "a JPEG image"},
      {"Gzip archive", "a Gzip archive"},
      {"ODT document", "an ODT document"},
      {"electronic book document", "an electronic book document"},
      {"plain text document", "a plain text document"},
      {"Excel 2007 spreadsheet", "an Excel 2007 spreadsheet"},
      {"C header", "a C header"},
      {"7-zip archive", "a 7-zip archive"},
      {"UNIX-compressed file", "a UNIX-compressed file"},
      {"Tar archive (gzip-compressed)", "a Tar archive (gzip-compressed)"},
      {"object code", "object code"},
      {"C source code", "C source code"},
      {"MP3 audio", "MP3 audio"},
      {"translated messages (machine-readable)", "translated messages (machine-readable)"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(WithArticle(c.description), c.expected) << c.description;
}

}  // namespace
}  // namespace torvek
