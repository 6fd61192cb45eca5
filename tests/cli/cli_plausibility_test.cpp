// SPDX-License-Identifier: GPL-3.0-or-later
// torvek-cli judges what it decrypts against what the result's name promises, and what it
// encrypts against its .Tv2 name: a warning where it looks wrong, a refusal with --strict, nothing
// where it looks right or the name promises nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli_runner.h"

namespace torvek {
namespace {

namespace fs = std::filesystem;
using testing::Cli;
using testing::CliTest;
using testing::ReadFile;
using testing::Result;

class CliPlausibility : public CliTest {
 protected:
  // A sample file of a known type, encrypted with the phrase "apple pie" and start indices 1, 2.
  void Encrypt(const std::string& sample, const std::string& as) {
    fs::copy_file(std::string(TORVEK_PLAUSIBILITY_SAMPLES) + "/" + sample, dir_ / as,
                  fs::copy_options::overwrite_existing);
    const Result r = Cli(
        dir_, {"encrypt", "-q", "-f", "-l", "words.TLex", "-1", "1", "-2", "2", as}, "apple pie");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.err, "");
    fs::remove(dir_ / as);
  }
};

TEST_F(CliPlausibility, AWrongKeyIsNoticedAndARightOneOrANameWithoutPromiseIsNot) {
  const std::string pdf =
      "torvek-cli: warning: the result does not look like a PDF document: its bytes look random. "
      "The phrase, the lexicon or a start index may be wrong.\n";
  struct Case {
    const char* sample;
    const char* name;  // encrypted as name, decrypted into name without .Tv2
    const char* phrase;
    const char* pass1;
    std::string warning;
  };
  const Case kCases[] = {
      {"report.pdf", "report.pdf", "apple pie", "1", ""},
      {"report.pdf", "report.pdf", "apple pie t", "1", pdf},  // a word too many
      {"report.pdf", "report.pdf", "apple pie", "2", pdf},    // a start index off by one
      {"picture.png", "picture.png", "apple pie", "1", ""},
      {"picture.png", "picture.png", "pie apple", "1",
       "torvek-cli: warning: the result does not look like a PNG image: its bytes look random. "
       "The phrase, the lexicon or a start index may be wrong.\n"},
      {"notes.txt", "notes.txt", "apple pie", "1", ""},
      // A name that promises no type is never judged, right key or not.
      {"report.pdf", "report.bin", "pie apple", "1", ""},
      {"report.pdf", "report", "pie apple", "1", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + " with " + c.phrase + ", pass 1 " + c.pass1);
    Encrypt(c.sample, c.name);
    const std::string sealed = std::string(c.name) + ".Tv2";
    const Result r = Cli(
        dir_, {"decrypt", "-q", "-l", "words.TLex", "-1", c.pass1, "-2", "2", sealed}, c.phrase);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, c.warning);
    // The result is kept: the warning only tells.
    EXPECT_TRUE(fs::exists(dir_ / c.name));
    // To standard output the promise is the input's name without .Tv2.
    const Result out = Cli(
        dir_, {"decrypt", "-q", "-l", "words.TLex", "-1", c.pass1, "-2", "2", "-o", "-", sealed},
        c.phrase);
    EXPECT_EQ(out.status, 0);
    EXPECT_EQ(out.err, c.warning);
    EXPECT_EQ(out.out, ReadFile(dir_ / c.name));
    fs::remove(dir_ / c.name);
    fs::remove(dir_ / sealed);
  }
}

TEST_F(CliPlausibility, StrictRefusesAnImplausibleResultAndLeavesNothing) {
  Encrypt("report.pdf", "report.pdf");
  const Result r =
      Cli(dir_,
          {"decrypt", "--strict", "-q", "-l", "words.TLex", "-1", "1", "-2", "3", "report.pdf.Tv2"},
          "apple pie");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "torvek-cli: the result does not look like a PDF document: its bytes look random. The "
            "phrase, the lexicon or a start index may be wrong. Nothing was written (--strict).\n");
  EXPECT_FALSE(fs::exists(dir_ / "report.pdf"));
  for (const auto& entry : fs::directory_iterator(dir_.Path())) {
    EXPECT_EQ(entry.path().filename().string().find(".torvek"), std::string::npos)
        << "left behind: " << entry.path();
  }
  // The right key goes through, strict or not.
  const Result right =
      Cli(dir_,
          {"decrypt", "--strict", "-q", "-l", "words.TLex", "-1", "1", "-2", "2", "report.pdf.Tv2"},
          "apple pie");
  EXPECT_EQ(right.status, 0) << right.err;
  EXPECT_EQ(ReadFile(dir_ / "report.pdf"),
            ReadFile(std::string(TORVEK_PLAUSIBILITY_SAMPLES) + "/report.pdf"));
}

TEST_F(CliPlausibility, EncryptingWhatLooksEncryptedAlreadyIsToldOfFirst) {
  Encrypt("report.pdf", "report.pdf");
  // Encrypting the .Tv2 again, as a wrong direction in a hurry would.
  const Result again =
      Cli(dir_, {"encrypt", "-q", "-l", "words.TLex", "report.pdf.Tv2"}, "apple pie");
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(
      again.err,
      "torvek-cli: warning: \"report.pdf.Tv2\" looks encrypted already: its bytes look random "
      "and its name ends in .Tv2. Decrypting may have been meant.\n");
  const Result strict = Cli(
      dir_, {"encrypt", "--strict", "-q", "-f", "-l", "words.TLex", "report.pdf.Tv2"}, "apple pie");
  EXPECT_EQ(strict.status, 1);
  // A .Tv2 that holds text is somebody's notes, not an encrypted file.
  testing::WriteFile(dir_ / "notes.Tv2", std::string(5000, 'a'));
  const Result notes = Cli(dir_, {"encrypt", "-q", "-l", "words.TLex", "notes.Tv2"}, "apple pie");
  EXPECT_EQ(notes.status, 0);
  EXPECT_EQ(notes.err, "");
}

TEST_F(CliPlausibility, WithSeveralInputsTheWarningNamesItsOwn) {
  Encrypt("report.pdf", "report.pdf");
  Encrypt("notes.txt", "notes.txt");
  const Result r = Cli(dir_,
                       {"decrypt", "-q", "-l", "words.TLex", "-1", "1", "-2", "2", "report.pdf.Tv2",
                        "notes.txt.Tv2"},
                       "pie apple");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("torvek-cli: warning: \"report.pdf.Tv2\": the result does not look like a "
                       "PDF document"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("torvek-cli: warning: \"notes.txt.Tv2\": the result does not look like "),
            std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace torvek
