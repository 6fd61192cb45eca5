// SPDX-License-Identifier: GPL-3.0-or-later
// What torvek-cli says beyond a refused key's message, its warning about the public sample, and
// the manual page's DIAGNOSTICS, whose examples must be what the program prints.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/key_advice.h"
#include "cli_runner.h"
#include "lexicon/sample_lexicon.h"
#include "lexicon_fixture.h"
#include "manual_page.h"

namespace torvek {
namespace {

using testing::Cli;
using testing::Result;

// The path is fixed when the tests are built. Tests that change this lexicon or run the program
// with it work on copies in dir_, so the shared file stays as built for the others.
constexpr const char* kSample = TORVEK_SAMPLE_LEXICON;

// Mine and Sample both return the bare name, not the full path: the program is given names
// relative to dir_ and repeats them in its messages, so the expected texts hold no temporary
// directory.
class CliMessages : public testing::CliTest {
 protected:
  // The fixture's lexicon under the name that the manual page's examples use.
  std::string Mine() {
    // copy_file throws when the target exists, so a test can call this only once; the same holds
    // for each name given to Sample.
    std::filesystem::copy_file(lexicon_, dir_ / "mine.TLex");
    return "mine.TLex";
  }
  // The built sample under a name of the test's choice.
  std::string Sample(const std::string& name) {
    std::filesystem::copy_file(kSample, dir_ / name);
    return name;
  }
};

// The advice after a refused key contains a command to paste, so a file name in it has to reach
// the program as one unchanged argument.
TEST(ShellWord, QuotesWhatAShellWouldReadOtherwise) {
  struct Case {
    const char* word;
    const char* quoted;
  };
  // Plain names and paths stay bare. A quote inside a quoted word closes the quotes, adds an
  // escaped quote and opens them again, so ann's.TLex becomes 'ann'\''s.TLex'. The empty word
  // needs its pair of quotes, or the shell would drop the argument altogether.
  const Case kCases[] = {
      {"mine.TLex", "mine.TLex"},
      {"/home/ann/keys/mine.TLex", "/home/ann/keys/mine.TLex"},
      {"my words.TLex", "'my words.TLex'"},
      {"ann's.TLex", "'ann'\\''s.TLex'"},
      {"$HOME.TLex", "'$HOME.TLex'"},
      {"-x.TLex", "'-x.TLex'"},
      {"", "''"},
  };
  for (const Case& c : kCases) EXPECT_EQ(cli::ShellWord(c.word), c.quoted) << c.word;
}

// The window shows only the specified first line; torvek-cli follows it with what to do.
TEST_F(CliMessages, ARefusedKeyIsFollowedByWhatToDoAboutIt) {
  // The space in the name makes the expected advice show the quoting that ShellWord gives, inside
  // the quoted command.
  std::filesystem::copy_file(lexicon_, dir_ / "my words.TLex");
  // Not an empty file: it holds only characters that separate words, so it is read successfully
  // and still gives no word.
  testing::WriteFile(dir_ / "blank.txt", " ,.;\n");
  struct Case {
    std::vector<std::string> args;
    // Null where the phrase comes from --phrase-file or from TORVEK_PHRASE in extra_env instead.
    const char* phrase;
    std::vector<std::string> extra_env;
    std::string err;
  };
  // The first two phrases find lexicon entries with bad key material: a table that is no
  // permutation, and 100 bytes where a table needs 256. The next three have no word, and their
  // second line names the source: a file, standard input or the environment. In the last, --strict
  // refuses the unknown word with its own single line, before any complaint about missing key
  // data.
  const std::vector<Case> kCases = {
      {{"encrypt", "-l", "my words.TLex", "report.bin"},
       "bent",
       {},
       "torvek-cli: Key table 0 is not a permutation of the byte values; a file encrypted with it "
       "could not be decrypted.\n"
       "torvek-cli: The table comes from the lexicon \"my words.TLex\"; 'torvek-cli lexicon check "
       "'my words.TLex'' lists every problem in it.\n"},
      {{"decrypt", "-l", "my words.TLex", "-o", "out", "report.bin"},
       "short",
       {},
       "torvek-cli: Mnemonic produced too little key data: 100 bytes, fewer than one 256-byte "
       "table.\n"
       "torvek-cli: The key comes from the lexicon \"my words.TLex\", whose chunks should be whole "
       "tables; 'torvek-cli lexicon check 'my words.TLex'' lists every problem in it.\n"},
      {{"encrypt", "-l", "my words.TLex", "--phrase-file", "blank.txt", "report.bin"},
       nullptr,
       {},
       "torvek-cli: Mnemonic produced no key data.\n"
       "torvek-cli: The phrase from \"blank.txt\" has no word.\n"
       "torvek-cli: A phrase is words of the letters a-z and the digits 0-9, such as \"apple pie "
       "42\"; capitals count as small letters, and every other character separates words.\n"},
      {{"decrypt", "-l", "my words.TLex", "--phrase-file", "-", "-o", "out", "report.bin"},
       nullptr,
       {},
       "torvek-cli: Mnemonic produced no key data.\n"
       "torvek-cli: The phrase from standard input has no word.\n"
       "torvek-cli: A phrase is words of the letters a-z and the digits 0-9, such as \"apple pie "
       "42\"; capitals count as small letters, and every other character separates words.\n"},
      {{"encrypt", "-l", "my words.TLex", "report.bin"},
       nullptr,
       {"TORVEK_PHRASE="},
       "torvek-cli: Mnemonic produced no key data.\n"
       "torvek-cli: The phrase in TORVEK_PHRASE has no word.\n"
       "torvek-cli: A phrase is words of the letters a-z and the digits 0-9, such as \"apple pie "
       "42\"; capitals count as small letters, and every other character separates words.\n"},
      {{"encrypt", "-l", "my words.TLex", "--strict", "report.bin"},
       "zzyzx",
       {},
       "torvek-cli: 1 word of the phrase is not in the lexicon \"my words.TLex\" and would add "
       "nothing to the key; nothing was written (--strict).\n"},
  };
  for (const Case& c : kCases) {
    // The null phrase is replaced here because adding a null pointer to a std::string is
    // undefined.
    SCOPED_TRACE(c.args.front() + " " + (c.phrase ? c.phrase : "(no phrase)"));
    const Result r = Cli(dir_, c.args, c.phrase, "", c.extra_env);
    EXPECT_EQ(r.status, 1);
    // The whole error output is compared, so a missing, extra or reordered line fails too.
    EXPECT_EQ(r.err, c.err);
    // Both names matter: the decrypting cases write to "out", while the encrypting ones have no -o
    // and would derive report.bin.Tv2. The cases share one directory, so a file left by one would
    // also fail those after it.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "out"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "report.bin.Tv2"));
  }
}

// Known by its tables: a renamed copy is still the sample, and a lexicon of one's own that bears
// its name or its title is not.
TEST_F(CliMessages, TheSampleIsKnownByItsKeyMaterialNotItsNameOrTexts) {
  Sample("sample.TLex");
  Sample("renamed.TLex");
  Sample("retitled.TLex");
  // Only a text in the metadata changes; the key tables stay those of the sample, so the copy must
  // still be recognised.
  testing::ExecuteSql(dir_ / "retitled.TLex",
                      "UPDATE metadata SET value = 'Mine' WHERE key = 'Title';");
  std::filesystem::create_directory(dir_ / "own");
  std::filesystem::copy_file(lexicon_, dir_ / "own/sample.TLex");
  // This comes after the copy to own/sample.TLex, so each of the two misleads in one way only: the
  // copy bears the sample's file name, and lexicon_ bears its title.
  testing::ExecuteSql(lexicon_,
                      "UPDATE metadata SET value = 'Torvek sample lexicon' "
                      "WHERE key = 'Title';");
  struct Case {
    std::string path;
    bool sample;
  };
  // The last three are a file that is no lexicon, a missing file and a directory. Each must give
  // false; an exception would fail the test.
  const Case kCases[] = {
      {kSample, true},
      {dir_ / "sample.TLex", true},
      {dir_ / "renamed.TLex", true},
      {dir_ / "retitled.TLex", true},
      {dir_ / "own/sample.TLex", false},
      {lexicon_, false},
      {dir_ / "report.bin", false},
      {dir_ / "missing.TLex", false},
      {dir_.Path().string(), false},
  };
  for (const Case& c : kCases) EXPECT_EQ(IsPublicSampleLexicon(c.path), c.sample) << c.path;
}

TEST_F(CliMessages, ARunWithTheSampleWarnsOnceWhateverTheDirectionOrTheInputs) {
  Sample("renamed.TLex");
  testing::WriteFile(dir_ / "b.txt", "second input");
  const std::string warning =
      "torvek-cli: warning: \"renamed.TLex\" is the public sample lexicon: everyone has its key "
      "material, so it protects nothing. Make your own with 'torvek-cli lexicon create'.\n";
  const Result encrypt =
      Cli(dir_, {"encrypt", "-q", "-l", "renamed.TLex", "report.bin", "b.txt"}, "apple pie");
  EXPECT_EQ(encrypt.status, 0);
  // Two inputs were encrypted, and the exact comparison shows that the warning came once for the
  // run, not once for each input.
  EXPECT_EQ(encrypt.err, warning);
  // Needs the b.txt.Tv2 that the run above wrote. The result goes to b.again because b.txt is
  // still there.
  const Result decrypt =
      Cli(dir_, {"decrypt", "-q", "-l", "renamed.TLex", "-o", "b.again", "b.txt.Tv2"}, "apple pie");
  EXPECT_EQ(decrypt.status, 0);
  EXPECT_EQ(decrypt.err, warning);
  EXPECT_EQ(testing::ReadFile(dir_ / "b.again"), "second input");
  // Nothing else is told of the sample: describing it or showing a key is not a run.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"lexicon", "info", "renamed.TLex"},
        std::vector<std::string>{"key", "-l", "renamed.TLex"}}) {
    const Result r = Cli(dir_, args, "apple pie");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
  }
  // Another lexicon brings no warning.
  const Result own =
      Cli(dir_, {"encrypt", "-q", "-l", "words.TLex", "-o", "own.Tv2", "b.txt"}, "apple pie");
  EXPECT_EQ(own.status, 0);
  EXPECT_EQ(own.err, "");
}

// Every example of the manual page's DIAGNOSTICS is what the program prints in the case it
// describes, and every case here has its example: the page cannot drift from the messages.
TEST_F(CliMessages, TheManualPagesDiagnosticsAreWhatTheProgramPrints) {
  const std::string mine = Mine();
  Sample("sample.TLex");
  testing::WriteFile(dir_ / "phrase.txt", "");
  struct Case {
    std::vector<std::string> args;
    const char* phrase;
  };
  // The outputs named with -o differ, so no run meets a file that an earlier one wrote. The cases
  // mix warnings with refusals, which is why the loop compares only the messages and not the exit
  // status.
  const Case kCases[] = {
      {{"encrypt", "-q", "-l", mine, "-o", "a.Tv2", "report.bin"}, "apple zzyzx"},
      {{"encrypt", "-q", "-l", mine, "-o", "b.Tv2", "report.bin"}, "zzyzx xyzzy"},
      {{"encrypt", "-q", "-l", mine, "--phrase-file", "phrase.txt", "report.bin"}, nullptr},
      {{"encrypt", "-q", "-l", mine, "report.bin"}, "bent"},
      {{"encrypt", "-q", "-l", "sample.TLex", "-o", "c.Tv2", "report.bin"}, "apple pie"},
  };
  const std::vector<std::string> examples = testing::ManualPageExamples(
      testing::ManualPageSection(testing::ReadManualPage(TORVEK_MANUAL_PAGE), "DIAGNOSTICS"));
  std::vector<std::string> printed;
  for (const Case& c : kCases) {
    const Result r = Cli(dir_, c.args, c.phrase);
    // A case's whole error output becomes one entry, so a message of several lines must match a
    // single example in full.
    printed.push_back(testing::Normalised(r.err));
    EXPECT_NE(std::find(examples.begin(), examples.end(), printed.back()), examples.end())
        << "DIAGNOSTICS in the manual page has no example of what torvek-cli prints:\n"
        << r.err;
  }
  // The loop above catches a message without an example, this one an example that no case prints.
  // If no examples were found in the page, this loop would have nothing to check, but the one
  // above would fail for each case.
  for (const std::string& example : examples) {
    EXPECT_NE(std::find(printed.begin(), printed.end(), example), printed.end())
        << "torvek-cli does not print the example of DIAGNOSTICS in the manual page:\n"
        << example;
  }
}

}  // namespace
}  // namespace torvek
