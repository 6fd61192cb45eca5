// SPDX-License-Identifier: GPL-3.0-or-later
// torvek-cli as users and scripts run it: output bytes, standard error text and exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "cipher/two_pass_cipher.h"
#include "cipher_fixtures.h"
#include "cli_runner.h"
#include "lexicon/key_assembly.h"
#include "lexicon_fixture.h"

namespace torvek {
namespace {

using testing::Cli;
using testing::CliTest;
using testing::ReadFile;
using testing::Result;
using testing::TempDir;

TEST_F(CliTest, RoundTripsWithDefaultNamesAndMatchesTheInMemoryCipher) {
  const std::string plain = ReadFile(source_);
  Result r = Cli(dir_, {"encrypt", "-l", "words.TLex", "-1", "7", "-2", "99999", "report.pdf"},
                 "Apple, apple PIE!");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string encrypted = ReadFile(dir_ / "report.pdf.Tv2");
  EXPECT_EQ(encrypted, Expected("Apple, apple PIE!", 7, 99999, true, plain));

  ::rename(source_.c_str(), (dir_ / "original").c_str());
  r = Cli(dir_, {"decrypt", "-l", "words.TLex", "--pass1=7", "--pass2", "99999", "report.pdf.Tv2"},
          "apple apple pie");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(source_), plain);
}

TEST_F(CliTest, PhrasesThatNameTheSameWordsGiveTheSameFile) {
  struct Case {
    const char* phrase;
    const char* same_as;
  };
  const Case kCases[] = {
      {"don't", "don t"},
      {"caf\xc3\xa9", "caf"},
      {"apple,pie", "apple pie"},
      {"ROUTE66\t2024\n", "route66 2024"},
      {"apple zebra apple", "apple apple"},
  };
  const std::string plain = ReadFile(source_);
  for (const Case& c : kCases) {
    const Result r = Cli(dir_, {"encrypt", "-q", "-l", lexicon_, "-o", "-", source_}, c.phrase);
    ASSERT_EQ(r.status, 0) << c.phrase << ": " << r.err;
    EXPECT_EQ(r.out, Expected(c.same_as, 0, 0, true, plain)) << c.phrase;
  }
  // Order matters: the chunks follow the phrase.
  const Result swapped = Cli(dir_, {"encrypt", "-l", lexicon_, "-o", "-", source_}, "pie apple");
  EXPECT_NE(swapped.out, Expected("apple pie", 0, 0, true, plain));
}

TEST_F(CliTest, StandardInputAndOutputAndThePhraseFromAFile) {
  testing::WriteFile(dir_ / "phrase.txt", "apple pie\n");
  const std::string plain = ReadFile(source_);
  const Result r =
      Cli(dir_, {"encrypt", "-l", lexicon_, "--phrase-file", "phrase.txt", "-"}, nullptr, plain);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, Expected("apple pie", 0, 0, true, plain));
  const Result back =
      Cli(dir_, {"decrypt", "-l", lexicon_, "--phrase-file", "phrase.txt", "-o", "-", "-"}, nullptr,
          r.out);
  ASSERT_EQ(back.status, 0) << back.err;
  EXPECT_EQ(back.out, plain);
}

TEST_F(CliTest, FailuresAndRefusals) {
  testing::WriteFile(dir_ / "taken.Tv2", "keep me");
  ::mkdir((dir_ / "folder").c_str(), 0755);
  ::mkfifo((dir_ / "fifo").c_str(), 0600);
  struct Case {
    std::vector<std::string> args;
    const char* phrase;
    int status;
    std::string err;
  };
  const std::string usage = "Try 'torvek-cli --help' for more information.\n";
  const Case kCases[] = {
      {{"encrypt", "-l", "words.TLex", "report.pdf"},
       "!!! ...",
       1,
       "torvek-cli: Mnemonic produced no key data.\n"
       "torvek-cli: The phrase in TORVEK_PHRASE has no word.\n"
       "torvek-cli: A phrase is words of the letters a-z and the digits 0-9, such as \"apple pie "
       "42\"; capitals count as small letters, and every other character separates words.\n"},
      {{"encrypt", "-l", "words.TLex", "report.pdf"},
       "zebra",
       1,
       "torvek-cli: warning: 1 word of the phrase is not in the lexicon \"words.TLex\" and adds "
       "nothing to the key; only the phrase as typed will decrypt the result (--strict refuses "
       "such a phrase).\ntorvek-cli: Mnemonic produced no key data.\n"
       "torvek-cli: No word of the phrase is in the lexicon \"words.TLex\"; 'torvek-cli key -l "
       "words.TLex' shows which words it knows.\n"},
      {{"encrypt", "-l", "words.TLex", "report.pdf"},
       "short",
       1,
       "torvek-cli: Mnemonic produced too little key data: 100 bytes, fewer than one 256-byte "
       "table.\n"
       "torvek-cli: The key comes from the lexicon \"words.TLex\", whose chunks should be whole "
       "tables; 'torvek-cli lexicon check words.TLex' lists every problem in it.\n"},
      {{"encrypt", "-l", "words.TLex", "report.pdf"},
       "bent",
       1,
       "torvek-cli: Key table 0 is not a permutation of the byte values; a file encrypted with it "
       "could not be decrypted.\n"
       "torvek-cli: The table comes from the lexicon \"words.TLex\"; 'torvek-cli lexicon check "
       "words.TLex' lists every problem in it.\n"},
      {{"encrypt", "-l", "words.TLex", "gone.bin"},
       "apple",
       1,
       "torvek-cli: Unable to open file \"gone.bin\": No such file or directory\n"},
      {{"encrypt", "-l", "words.TLex", "folder"},
       "apple",
       1,
       "torvek-cli: Unable to open file \"folder\": Is a directory\n"},
      {{"encrypt", "-l", "words.TLex", "-o", "missing/out", "report.pdf"},
       "apple",
       1,
       "torvek-cli: Unable to create file \"missing/out\": No such file or directory\n"},
      {{"encrypt", "-l", "words.TLex", "-o", "taken.Tv2", "report.pdf"},
       "apple",
       1,
       "torvek-cli: \"taken.Tv2\" exists; use -f to replace it.\n"},
      {{"encrypt", "-l", "words.TLex", "-o", "report.pdf", "report.pdf"},
       "apple",
       1,
       "torvek-cli: \"report.pdf\" is the input file; use -f to replace it.\n"},
      {{"encrypt", "-l", "folder", "report.pdf"},
       "apple",
       1,
       "torvek-cli: The lexicon \"folder\" cannot be opened: Is a directory\n"},
      {{"encrypt", "-l", "fifo", "report.pdf"},
       "apple",
       1,
       "torvek-cli: The lexicon \"fifo\" cannot be opened: Not a regular file\n"},
      {{"encrypt", "-l", "nowhere.TLex", "report.pdf"},
       "apple",
       1,
       "torvek-cli: The lexicon \"nowhere.TLex\" cannot be opened: No such file or directory\n"},
      {{"decrypt", "-l", "report.pdf", "-o", "out", "report.pdf"},
       "apple",
       1,
       "torvek-cli: The lexicon \"report.pdf\" cannot be read: TSQLite3Connection : file is not a "
       "database\n"},
      {{"encrypt", "--strict", "-l", "words.TLex", "report.pdf"},
       "apple aple pie",
       1,
       "torvek-cli: 1 word of the phrase is not in the lexicon \"words.TLex\" and would add "
       "nothing to the key; nothing was written (--strict).\n"},
      {{"encrypt", "--strict", "-l", "words.TLex", "-o", "-", "report.pdf"},
       "zebra aple zebra",
       1,
       "torvek-cli: 3 words of the phrase are not in the lexicon \"words.TLex\" and would add "
       "nothing to the key; nothing was written (--strict).\n"},
      {{"decrypt", "-l", "words.TLex", "report.pdf"},
       "apple",
       2,
       "torvek-cli: cannot name the output: 'report.pdf' does not end in .Tv2; give -o OUTPUT\n" +
           usage},
      {{"encrypt", "-l", "words.TLex", "-1", "12a", "report.pdf"},
       "apple",
       2,
       "torvek-cli: PASS1 must be a whole number from 0 to 99999: '12a'\n" + usage},
      {{"encrypt", "-l", "words.TLex", "-2", "-5", "report.pdf"},
       "apple",
       2,
       "torvek-cli: PASS2 must be a whole number from 0 to 99999: '-5'\n" + usage},
      {{"encrypt", "-l", "words.TLex", "-2", "100000", "report.pdf"},
       "apple",
       2,
       "torvek-cli: PASS2 must be a whole number from 0 to 99999: '100000'\n" + usage},
      {{"encrypt", "--colour", "report.pdf"},
       "apple",
       2,
       "torvek-cli: unknown option '--colour'\n" + usage},
      {{"encrypt", "-l", "words.TLex"}, "apple", 2, "torvek-cli: missing operand\n" + usage},
      {{"encrypt", "report.pdf"},
       "apple",
       2,
       "torvek-cli: a lexicon is needed: -l LEXICON\n" + usage},
      {{"shred", "report.pdf"}, "apple", 2, "torvek-cli: unknown command 'shred'\n" + usage},
      {{"encrypt", "-l", "words.TLex", "report.pdf"},
       nullptr,
       1,
       "torvek-cli: No phrase given: use --phrase-file, --phrase-fd or TORVEK_PHRASE when there "
       "is no terminal to ask on.\n"},
  };
  const testing::DirectorySnapshot before = testing::Snapshot(dir_.Path().string());
  for (const Case& c : kCases) {
    const Result r = Cli(dir_, c.args, c.phrase);
    EXPECT_EQ(r.status, c.status) << c.args[c.args.size() - 1] << ": " << r.err;
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  testing::DirectorySnapshot after = testing::Snapshot(dir_.Path().string());
  for (const char* scratch : {".stdin", ".stdout", ".stderr"}) {
    after.erase(dir_ / scratch);
    after.erase(scratch);
  }
  testing::DirectorySnapshot expected = before;
  for (const char* scratch : {".stdin", ".stdout", ".stderr"}) {
    expected.erase(dir_ / scratch);
    expected.erase(scratch);
  }
  EXPECT_EQ(after, expected) << "a refused run changed or left files";
}

// A misspelt word is dropped from the key, so the phrase as meant could never decrypt the file:
// both directions say how many words were dropped, never which, and --strict refuses them.
TEST_F(CliTest, BothDirectionsWarnOfWordsThatAddNothingAndStrictRefusesThem) {
  const std::string warning_one =
      "torvek-cli: warning: 1 word of the phrase is not in the lexicon \"words.TLex\" and adds "
      "nothing to the key; only the phrase as typed will decrypt the result (--strict refuses "
      "such a phrase).\n";
  struct Case {
    const char* phrase;
    const char* key_of;  // the phrase of the key that the run must use
    std::string warning;
  };
  const Case kCases[] = {
      {"apple pie apple", "apple pie apple", ""},
      {"aple pie", "pie", warning_one},
      {"Apple pei pie zebra pei", "apple pie",
       "torvek-cli: warning: 3 words of the phrase are not in the lexicon \"words.TLex\" and "
       "add nothing to the key; only the phrase as typed will decrypt the result (--strict "
       "refuses such a phrase).\n"},
  };
  const std::string plain = ReadFile(source_);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.phrase);
    const Result r =
        Cli(dir_, {"encrypt", "-q", "-l", "words.TLex", "-o", "-", "report.pdf"}, c.phrase);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, c.warning);
    EXPECT_EQ(r.out, Expected(c.key_of, 0, 0, true, plain));
  }
  // Decrypting warns too, in its own words: the phrase may be just the one that encrypted.
  testing::WriteFile(dir_ / "sealed.Tv2", Expected("pie", 0, 0, true, plain));
  const Result decrypted =
      Cli(dir_, {"decrypt", "-l", "words.TLex", "-o", "-", "sealed.Tv2"}, "aple pie");
  EXPECT_EQ(decrypted.status, 0) << decrypted.err;
  EXPECT_EQ(decrypted.out, plain);
  EXPECT_EQ(decrypted.err,
            "torvek-cli: warning: 1 word of the phrase is not in the lexicon \"words.TLex\" and "
            "adds nothing to the key; unless the file was encrypted with the phrase typed just "
            "so, the result will be wrong (--strict refuses such a phrase).\n");
  // Strict, a phrase whose words are all there passes, and one with a missing word writes nothing.
  const Result whole =
      Cli(dir_, {"encrypt", "--strict", "-l", "words.TLex", "-o", "-", "report.pdf"}, "pie apple");
  EXPECT_EQ(whole.status, 0) << whole.err;
  EXPECT_EQ(whole.err, "");
  for (const char* command : {"encrypt", "decrypt"}) {
    SCOPED_TRACE(command);
    const Result refused =
        Cli(dir_, {command, "--strict", "-l", "words.TLex", "-o", "out", "sealed.Tv2"}, "aple pie");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err,
              "torvek-cli: 1 word of the phrase is not in the lexicon \"words.TLex\" and would add "
              "nothing to the key; nothing was written (--strict).\n");
    EXPECT_FALSE(std::filesystem::exists(dir_ / "out"));
  }
}

TEST_F(CliTest, LexiconCreateListsEveryBadLineAndMakesSeveralChunksOfSeveralTablesByDefault) {
  auto bad_line = [](int line, const std::string& word) {
    return "torvek-cli: Word list \"list.txt\", line " + std::to_string(line) + ": \"" + word +
           "\" holds characters other than a-z and 0-9, so no phrase could reach it.\n";
  };
  struct Case {
    std::string list;
    std::string err;
  };
  std::string long_list = "apple\n";
  std::string long_err;
  for (int i = 2; i <= 26; ++i) {
    long_list += "bad-" + std::to_string(i) + "\n";
    if (i <= 21) long_err += bad_line(i, "bad-" + std::to_string(i));
  }
  const Case kCases[] = {
      {"apple\nbad one\n", bad_line(2, "bad one")},
      {"bad one\napple\npie\nAPPLE\n",
       bad_line(1, "bad one") +
           "torvek-cli: Word list \"list.txt\", line 4: \"apple\" repeats line 2.\n"
           "torvek-cli: Word list \"list.txt\": 2 bad lines; no lexicon was made.\n"},
      {long_list, long_err +
                      "torvek-cli: Word list \"list.txt\": 25 bad lines, of which the first 20 "
                      "are listed above; no lexicon was made.\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.list);
    testing::WriteFile(dir_ / "list.txt", c.list);
    const Result r = Cli(dir_, {"lexicon", "create", "new.TLex", "-w", "list.txt"}, nullptr);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "new.TLex"));
  }

  testing::WriteFile(dir_ / "list.txt", "apple\npie\n");
  const Result made = Cli(dir_, {"lexicon", "create", "new.TLex", "-w", "list.txt"}, nullptr);
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(made.out, "Created \"new.TLex\": 2 words, each with 3 chunks of 4 tables.\n");
  const Result key = Cli(dir_, {"key", "-l", "new.TLex"}, "apple apple apple apple pie");
  EXPECT_NE(key.out.find("Key stream: 5120 bytes, 20 tables."), std::string::npos) << key.out;
}

TEST_F(CliTest, ForceReplacesTheInputItselfAndKeepsItsPermissions) {
  const std::string plain = ReadFile(source_);
  ::chmod(source_.c_str(), 0640);
  const Result r = Cli(dir_, {"encrypt", "-f", "-l", lexicon_, "-o", source_, source_}, "pie");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(source_), Expected("pie", 0, 0, true, plain));
  struct stat info {};
  ::stat(source_.c_str(), &info);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(CliTest, AFullDiskLeavesTheTargetAsItWas) {
  const std::string mount_point = dir_ / "small";
  ::mkdir(mount_point.c_str(), 0755);
  if (::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): " << std::strerror(errno);
  }
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount(path.c_str()); }
  } unmount{mount_point};
  // The 70 000-byte source does not fit at all; a 40 000-byte one fits once, but not beside its
  // own result when it is replaced in place.
  const std::string fits_once = ReadFile(source_).substr(0, 40'000);
  struct Case {
    const char* label;
    std::string target;
    std::string contents;
    std::string input;
  };
  const Case kCases[] = {
      {"another file", mount_point + "/out.Tv2", "the old contents", source_},
      {"the input itself", mount_point + "/in", fits_once, mount_point + "/in"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    testing::WriteFile(c.target, c.contents);
    const Result r = Cli(dir_, {"encrypt", "-f", "-l", lexicon_, "-o", c.target, c.input}, "apple");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "torvek-cli: Unable to write \"" + c.target + "\": No space left on device\n");
    EXPECT_EQ(ReadFile(c.target), c.contents);
    EXPECT_EQ(testing::Snapshot(mount_point).size(), 1u) << "a temporary file was left behind";
    ::unlink(c.target.c_str());
  }
}

TEST_F(CliTest, HelpAndVersion) {
  const Result help = Cli(dir_, {"--help"}, nullptr);
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: torvek-cli encrypt"), std::string::npos);
  EXPECT_NE(help.out.find("Exit status"), std::string::npos);
  const Result version = Cli(dir_, {"--version"}, nullptr);
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("torvek-cli ", 0), 0u);
}

}  // namespace
}  // namespace torvek
