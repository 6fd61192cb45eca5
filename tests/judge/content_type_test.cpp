// SPDX-License-Identifier: GPL-3.0-or-later
// What names promise, which found types keep a promise, and descriptions in a sentence.
#include "judge/rules/content_type.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace torvek {
namespace {

TEST(PromiseOf, SpecificNamesPromiseTheirType) {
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
      // A type that content cannot confirm is promised too: its bytes are judged as such.
      {"disk.img", "application/x-raw-disk-image", false},
      // The output of a decryption: the source's name without .Tv2.
      {"dir/report.pdf", "application/pdf", false},
  };
  for (const Case& c : cases) {
    const Promise promise = PromiseOf(c.name);
    ASSERT_EQ(promise.kind, Promise::Kind::kTypes) << c.name;
    EXPECT_EQ(promise.types.types, std::vector<std::string>{c.type}) << c.name;
    EXPECT_EQ(promise.types.text, c.text) << c.name;
    EXPECT_FALSE(DescriptionOf(promise.types).empty()) << c.name;
  }
}

// Names that promise no type are judged by their bytes alone; names whose right files look random
// are not judged at all.
TEST(PromiseOf, NamesWithoutATypeAndNamesOfRandomContents) {
  struct Case {
    const char* name;
    Promise::Kind kind;
  };
  const Case cases[] = {
      {"file.unknownextension", Promise::Kind::kNothing},  // no type claims it
      {"data.bin", Promise::Kind::kNothing},               // application/octet-stream
      {"noextension", Promise::Kind::kNothing},
      {"LICENSE", Promise::Kind::kNothing},
      {"sshd_config.conf", Promise::Kind::kNothing},       // the database lists no .conf
      {"words.sqlite", Promise::Kind::kNothing},           // no type claims it here
      {"report.pdf.Tv2", Promise::Kind::kRandomByDesign},  // our own
      {"x.Tv2", Promise::Kind::kRandomByDesign},
      {"message.gpg", Promise::Kind::kRandomByDesign},  // may be an encrypted OpenPGP message
      {"message.pgp", Promise::Kind::kRandomByDesign},
      {"keys.p12", Promise::Kind::kRandomByDesign},          // PKCS#12: encrypted keys
      {"jquery.min.js.br", Promise::Kind::kRandomByDesign},  // Brotli has no signature
      {"STYLE.CSS.BROTLI", Promise::Kind::kRandomByDesign},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PromiseOf(c.name).kind, c.kind) << c.name;
  }
}

// Names that several types claim promise them all, GIO's guess first.
TEST(PromiseOf, NamesOfSeveralTypesPromiseThemAll) {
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
      // Perl or PageMaker, whose documents are OLE storage (a format with a signature).
      {"module.pm", "application/x-perl", "application/x-pagemaker", false},
  };
  for (const Case& c : cases) {
    const Promise promise = PromiseOf(c.name);
    ASSERT_EQ(promise.kind, Promise::Kind::kTypes) << c.name;
    const std::vector<std::string>& types = promise.types.types;
    ASSERT_FALSE(types.empty());
    EXPECT_EQ(types.front(), c.first) << c.name;
    EXPECT_NE(std::find(types.begin(), types.end(), c.also), types.end()) << c.name;
    EXPECT_EQ(promise.types.text, c.text) << c.name;
  }
  // PageMaker is judged by the OLE storage's signature and structure.
  EXPECT_TRUE(Judgeable("application/x-pagemaker", false));
  EXPECT_FALSE(Judgeable("application/x-raw-disk-image", false));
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
    const Promise promise = PromiseOf(c.name);
    ASSERT_EQ(promise.kind, Promise::Kind::kTypes) << c.name;
    EXPECT_EQ(Keeps(promise.types, c.found), c.keeps) << c.name << " holding " << c.found;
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
