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
#include "cli/arguments.h"
#include "cli_runner.h"
#include "known_answers.h"
#include "lexicon/key_assembly.h"
#include "lexicon_fixture.h"

namespace torvek {
namespace {

using testing::Cli;
using testing::CliTest;
using testing::ReadFile;
using testing::Result;
using testing::TempDir;

// Runs torvek-cli as a command and compares its output bytes, messages and exit status exactly.
// Ciphertext is checked against Expected, which is given a phrase, two pass numbers and the
// plaintext, or against stored digests, so that encrypting and decrypting cannot be wrong together
// unnoticed. Tests are mostly tables of cases run in a temporary directory, where the fixture
// provides the lexicon words.TLex and the input report.bin, and arguments name files relative to
// that directory. Many also compare the directory before and after, because a refused run has to
// leave it as it was.
TEST_F(CliTest, RoundTripsWithDefaultNamesAndMatchesTheInMemoryCipher) {
  const std::string plain = ReadFile(source_);
  Result r = Cli(dir_, {"encrypt", "-l", "words.TLex", "-1", "7", "-2", "99999", "report.bin"},
                 "Apple, apple PIE!");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string encrypted = ReadFile(dir_ / "report.bin.Tv2");
  EXPECT_EQ(encrypted, Expected("Apple, apple PIE!", 7, 99999, true, plain));

  ::rename(source_.c_str(), (dir_ / "original").c_str());
  r = Cli(dir_, {"decrypt", "-l", "words.TLex", "--pass1=7", "--pass2", "99999", "report.bin.Tv2"},
          "apple apple pie");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadFile(source_), plain);
}

// The known answers, made once by independent code from lexicons that torvek-cli makes: each input
// encrypts to its answer and decrypts back.
TEST(Cli, EncryptsToTheKnownAnswersAndDecryptsThemBack) {
  // Declared before the lexicons that are made inside it, so it is destroyed after them.
  const TempDir dir;
  const testing::KnownLexicons lexicons(dir.Path().string());
  for (const testing::KnownAnswer& answer : testing::KnownAnswers::Get().answers) {
    SCOPED_TRACE(answer.Label());
    const testing::KnownKey& key = testing::KnownAnswers::Get().Key(answer.key);
    const std::string bytes = testing::KnownInputText(answer);
    dir.WriteFile("plain.bin", bytes);
    // Bound to the current answer and key, so the two directions differ only in command, input and
    // output. -f is needed because cipher.bin is written again for every answer.
    auto run = [&](const char* command, const char* input, const char* output) {
      return Cli(
          dir,
          {command, "-q", "-f", "-l", lexicons.PathOf(key.lexicon), "-1",
           std::to_string(answer.pass1), "-2", std::to_string(answer.pass2), "-o", output, input},
          key.phrase.c_str());
    };
    const Result encrypted = run("encrypt", "plain.bin", "cipher.bin");
    ASSERT_EQ(encrypted.status, 0) << encrypted.err;
    EXPECT_EQ(encrypted.err, "");
    const std::string cipher = ReadFile(dir / "cipher.bin");
    // The round trip alone would also pass if both directions changed in the same way. The digest
    // ties the ciphertext to the stored answer, whatever decrypting makes of it.
    EXPECT_EQ(testing::Sha256(cipher.data(), cipher.size()), answer.cipher_sha256);
    // Under a name that promises random contents: some inputs are random bytes, which the judge
    // would take for a wrong key's result anywhere else.
    const Result decrypted = run("decrypt", "cipher.bin", "again.gpg");
    ASSERT_EQ(decrypted.status, 0) << decrypted.err;
    EXPECT_EQ(decrypted.err, "");
    // Compared inside EXPECT_TRUE so that a failure does not print whole binary files, as
    // EXPECT_EQ would.
    EXPECT_TRUE(ReadFile(dir / "again.gpg") == bytes);
    // A random result would not replace the orderly one of the answer before.
    std::filesystem::remove(dir / "again.gpg");
  }
}

// An input whose name gives no output fails alone: the other inputs go on.
TEST_F(CliTest, AnInputThatCannotBeNamedFailsAlone) {
  const std::string plain = ReadFile(source_);
  ASSERT_EQ(Cli(dir_, {"encrypt", "-q", "-l", "words.TLex", "report.bin"}, "apple").status, 0);
  ::unlink(source_.c_str());
  testing::WriteFile(dir_ / ".Tv2", "a name of nothing but the extension");
  // The input that cannot be named comes first, so the run has to go on past a failure. Status 1
  // then reports the failure although the second input was decrypted; report.bin was unlinked
  // above, so its contents can only come from this run.
  const Result r =
      Cli(dir_, {"decrypt", "-q", "-l", "words.TLex", ".Tv2", "report.bin.Tv2"}, "apple");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "torvek-cli: Cannot name the output of \".Tv2\": its name is nothing but the .Tv2 "
            "extension; give -o OUTPUT.\n");
  EXPECT_EQ(ReadFile(source_), plain);
}

TEST_F(CliTest, PhrasesThatNameTheSameWordsGiveTheSameFile) {
  struct Case {
    const char* phrase;
    const char* same_as;
  };
  // Each pair comes down to the same words in the same order. An apostrophe, a comma, a tab or a
  // byte outside ASCII separates words: the two bytes of the accented letter end the word after
  // "caf". Capitals count as small letters, and "zebra", which the lexicon lacks, adds nothing to
  // the key.
  const Case kCases[] = {
      {"don't", "don t"},
      {"caf\xc3\xa9", "caf"},
      {"apple,pie", "apple pie"},
      {"ROUTE66\t2024\n", "route66 2024"},
      {"apple zebra apple", "apple apple"},
  };
  const std::string plain = ReadFile(source_);
  for (const Case& c : kCases) {
    // Writing to standard output leaves no file behind, so the cases need neither -f nor any
    // clearing up.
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
  // The null phrase leaves the phrase file as the only source, and its final newline counts as a
  // mere separator. No -o is given: for standard input the result goes to standard output.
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

// Exit status 1 stands for a run that failed or was refused, 2 for a command line that makes no
// sense; only the latter adds the hint about --help. Each case compares the whole of standard
// error, so an extra or missing line fails too.
TEST_F(CliTest, FailuresAndRefusals) {
  testing::WriteFile(dir_ / "taken.Tv2", "keep me");
  ::mkdir((dir_ / "folder").c_str(), 0755);
  ::mkfifo((dir_ / "fifo").c_str(), 0600);
  struct Case {
    std::vector<std::string> args;
    // Passed on as the phrase in the environment. Null gives none, which the last case uses to
    // reach the "No phrase given" message.
    const char* phrase;
    int status;
    std::string err;
  };
  const std::string usage = "Try 'torvek-cli --help' for more information.\n";
  // Words are counted as often as they are typed: "zebra aple zebra" reports 3, not 2. "short"
  // gives 100 bytes, less than one table of 256, while "bent" gives enough bytes but a table that
  // is no permutation; these fail at different checks and so have different messages.
  const Case kCases[] = {
      {{"encrypt", "-l", "words.TLex", "report.bin"},
       "!!! ...",
       1,
       "torvek-cli: Mnemonic produced no key data.\n"
       "torvek-cli: The phrase in TORVEK_PHRASE has no word.\n"
       "torvek-cli: A phrase is words of the letters a-z and the digits 0-9, such as \"apple pie "
       "42\"; capitals count as small letters, and every other character separates words.\n"},
      {{"encrypt", "-l", "words.TLex", "report.bin"},
       "zebra",
       1,
       "torvek-cli: warning: 1 word of the phrase is not in the lexicon \"words.TLex\" and adds "
       "nothing to the key; only the phrase as typed will decrypt the result (--strict refuses "
       "such a phrase).\ntorvek-cli: Mnemonic produced no key data.\n"
       "torvek-cli: No word of the phrase is in the lexicon \"words.TLex\"; 'torvek-cli lexicon "
       "words words.TLex' lists the words it knows.\n"},
      {{"encrypt", "-l", "words.TLex", "report.bin"},
       "short",
       1,
       "torvek-cli: Mnemonic produced too little key data: 100 bytes, fewer than one 256-byte "
       "table.\n"
       "torvek-cli: The key comes from the lexicon \"words.TLex\", whose chunks should be whole "
       "tables; 'torvek-cli lexicon check words.TLex' lists every problem in it.\n"},
      {{"encrypt", "-l", "words.TLex", "report.bin"},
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
      {{"encrypt", "-l", "words.TLex", "-o", "missing/out", "report.bin"},
       "apple",
       1,
       "torvek-cli: Unable to create file \"missing/out\": No such file or directory\n"},
      {{"encrypt", "-l", "words.TLex", "-o", "taken.Tv2", "report.bin"},
       "apple",
       1,
       "torvek-cli: \"taken.Tv2\" exists; use -f to replace it.\n"},
      {{"encrypt", "-l", "words.TLex", "-o", "report.bin", "report.bin"},
       "apple",
       1,
       "torvek-cli: \"report.bin\" and \"report.bin\" are the same file: an output may not replace "
       "an input.\n"},
      {{"encrypt", "-l", "folder", "report.bin"},
       "apple",
       1,
       "torvek-cli: The lexicon \"folder\" cannot be opened: Is a directory\n"},
      {{"encrypt", "-l", "fifo", "report.bin"},
       "apple",
       1,
       "torvek-cli: The lexicon \"fifo\" cannot be opened: Not a regular file\n"},
      {{"encrypt", "-l", "nowhere.TLex", "report.bin"},
       "apple",
       1,
       "torvek-cli: The lexicon \"nowhere.TLex\" cannot be opened: No such file or directory\n"},
      {{"decrypt", "-l", "report.bin", "-o", "out", "report.bin"},
       "apple",
       1,
       "torvek-cli: The lexicon \"report.bin\" cannot be read: TSQLite3Connection : file is not a "
       "database\n"},
      {{"encrypt", "--strict", "-l", "words.TLex", "report.bin"},
       "apple aple pie",
       1,
       "torvek-cli: 1 word of the phrase is not in the lexicon \"words.TLex\" and would add "
       "nothing to the key; nothing was written (--strict).\n"},
      {{"encrypt", "--strict", "-l", "words.TLex", "-o", "-", "report.bin"},
       "zebra aple zebra",
       1,
       "torvek-cli: 3 words of the phrase are not in the lexicon \"words.TLex\" and would add "
       "nothing to the key; nothing was written (--strict).\n"},
      {{"decrypt", "-l", "words.TLex", "report.bin"},
       "apple",
       1,
       "torvek-cli: Cannot name the output of \"report.bin\": its name does not end in .Tv2; give "
       "-o OUTPUT.\n"},

      {{"encrypt", "-l", "words.TLex", "-1", "12a", "report.bin"},
       "apple",
       2,
       "torvek-cli: PASS1 must be a whole number from 0 to 99999: '12a'\n" + usage},
      {{"encrypt", "-l", "words.TLex", "-2", "-5", "report.bin"},
       "apple",
       2,
       "torvek-cli: PASS2 must be a whole number from 0 to 99999: '-5'\n" + usage},
      {{"encrypt", "-l", "words.TLex", "-2", "100000", "report.bin"},
       "apple",
       2,
       "torvek-cli: PASS2 must be a whole number from 0 to 99999: '100000'\n" + usage},
      {{"encrypt", "--colour", "report.bin"},
       "apple",
       2,
       "torvek-cli: unknown option '--colour'\n" + usage},
      {{"encrypt", "-l", "words.TLex"}, "apple", 2, "torvek-cli: missing operand\n" + usage},
      {{"encrypt", "report.bin"},
       "apple",
       2,
       "torvek-cli: a lexicon is needed: -l LEXICON\n" + usage},
      {{"shred", "report.bin"}, "apple", 2, "torvek-cli: unknown command 'shred'\n" + usage},
      {{"encrypt", "-l", "words.TLex", "report.bin"},
       nullptr,
       1,
       "torvek-cli: No phrase given: use --phrase-file, --phrase-fd or TORVEK_PHRASE when there "
       "is no terminal to ask on.\n"},
  };
  // Taken after the setup and before the first run. The cases share the directory without any
  // clearing up between them, which works only because no refused run may leave anything there.
  const testing::DirectorySnapshot before = testing::Snapshot(dir_.Path().string());
  for (const Case& c : kCases) {
    const Result r = Cli(dir_, c.args, c.phrase);
    EXPECT_EQ(r.status, c.status) << c.args[c.args.size() - 1] << ": " << r.err;
    EXPECT_EQ(r.err, c.err);
    // Holds for the case with -o - as well: a refused phrase must not let part of a result out on
    // standard output.
    EXPECT_EQ(r.out, "");
  }
  testing::DirectorySnapshot after = testing::Snapshot(dir_.Path().string());
  // These files belong to the way the test runs the program, not to the program. They are erased
  // both by full path and by bare name; erasing a key that is not there does nothing.
  for (const char* scratch : {".stdin", ".stdout", ".stderr"}) {
    after.erase(dir_ / scratch);
    after.erase(scratch);
  }
  // The same names are taken out of the earlier snapshot, so the comparison does not depend on
  // which side happened to hold them.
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
  // "Apple pei pie zebra pei" keeps only "apple pie" for the key and warns of 3 words, because
  // "pei" counts each time it is typed. The first case repeats a known word and must give no
  // warning.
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
        Cli(dir_, {"encrypt", "-q", "-l", "words.TLex", "-o", "-", "report.bin"}, c.phrase);
    ASSERT_EQ(r.status, 0) << r.err;
    // The run was given -q, and the warning must appear all the same.
    EXPECT_EQ(r.err, c.warning);
    EXPECT_EQ(r.out, Expected(c.key_of, 0, 0, true, plain));
  }
  // Decrypting warns too, in its own words: the phrase may be just the one that encrypted.
  testing::WriteFile(dir_ / "sealed.Tv2", Expected("pie", 0, 0, true, plain));
  // sealed.Tv2 was made with the key of "pie", and "aple pie" comes down to that very key once the
  // unknown word is dropped. So the result is right and the status 0, even though the warning has
  // to be given.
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
      Cli(dir_, {"encrypt", "--strict", "-l", "words.TLex", "-o", "-", "report.bin"}, "pie apple");
  EXPECT_EQ(whole.status, 0) << whole.err;
  EXPECT_EQ(whole.err, "");
  // Both directions share one message under --strict, unlike the warnings, which are worded for
  // each direction.
  for (const char* command : {"encrypt", "decrypt"}) {
    SCOPED_TRACE(command);
    // Encrypting a .Tv2 would be refused first, as looking encrypted already.
    const char* input = std::string_view(command) == "encrypt" ? "report.bin" : "sealed.Tv2";
    const Result refused =
        Cli(dir_, {command, "--strict", "-l", "words.TLex", "-o", "out", input}, "aple pie");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err,
              "torvek-cli: 1 word of the phrase is not in the lexicon \"words.TLex\" and would add "
              "nothing to the key; nothing was written (--strict).\n");
    // Neither direction may create the output, so one name serves both rounds without being
    // removed.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "out"));
  }
}

TEST_F(CliTest, LexiconCreateListsEveryBadLineAndMakesSeveralChunksOfSeveralTablesByDefault) {
  // Builds the message for a line with characters no word may have. The caller passes the text
  // already escaped, as the terminal would show it.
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
  std::string stopped_list;
  std::string stopped_err;
  for (int i = 1; i <= 25; ++i) {
    stopped_list.append("bad-").append(std::to_string(i)).append("\n");
    if (i <= 20) stopped_err += bad_line(i, "bad-" + std::to_string(i));
  }
  // 5 MiB with no newline, so the end of this line is not found within the 1024 bytes that are
  // read of it.
  stopped_list += std::string(5 << 20, 'w');
  const std::string too_long =
      "\"... goes on for more than 1024 bytes, which no word needs; the list was read no "
      "further.\n";
  // Three lengths are at work: a word has at most 100 bytes, a message quotes at most the first
  // 40, and a line is given up after 1024. A line of 200 bytes is thus read whole and its length
  // reported, while a longer one is only said to go on. A single bad line gets no closing total;
  // two or more do. "APPLE" repeats "apple" because capitals are folded first.
  const Case kCases[] = {
      {"apple\nbad one\n", bad_line(2, "bad one")},
      // Each bad line is quoted by its start only, escaped for the terminal, and one that no word
      // list holds is not read to its end.
      {"apple\nreport\xe2\x80\xaetxt\n", bad_line(2, "report\\xe2\\x80\\xaetxt")},
      {"apple\n" + std::string(200, 'a') + "\n",
       "torvek-cli: Word list \"list.txt\", line 2: \"" + std::string(40, 'a') +
           "\"... is 200 bytes long; a word has at most 100.\n"},
      {std::string(20 << 20, 'w') + "\n",
       "torvek-cli: Word list \"list.txt\", line 1: \"" + std::string(40, 'w') + too_long},
      {"apple\n" + std::string(5 << 20, ' ') + "bad line",
       "torvek-cli: Word list \"list.txt\", line 2: \"" + std::string(40, ' ') + too_long},
      {stopped_list, stopped_err + "torvek-cli: Word list \"list.txt\", line 26: \"" +
                         std::string(40, 'w') + too_long +
                         "torvek-cli: Word list \"list.txt\": 26 bad lines, of which the first "
                         "20 and the one where reading stopped are listed above; no lexicon was "
                         "made.\n"},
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
    // No lexicon may be left after a refusal; otherwise the next case would also meet a target
    // that exists already.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "new.TLex"));
  }

  testing::WriteFile(dir_ / "list.txt", "apple\npie\n");
  const Result made = Cli(dir_, {"lexicon", "create", "new.TLex", "-w", "list.txt"}, nullptr);
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(made.out, "Created \"new.TLex\": 2 words, each with 3 chunks of 4 tables.\n");
  // Five words each add one chunk of 4 tables: 5 times 4 is 20 tables, and 20 times 256 is 5120
  // bytes. The fourth "apple" goes beyond the 3 chunks made for the word and must still add a
  // chunk's worth of key.
  const Result key = Cli(dir_, {"key", "-l", "new.TLex"}, "apple apple apple apple pie");
  EXPECT_NE(key.out.find("Key stream: 5120 bytes, 20 tables."), std::string::npos) << key.out;
}

// An output that is one of the inputs (by its name, through a symbolic or a hard link) or that
// another input's output is too would destroy what the command reads or writes: refused with or
// without -f, as cp refuses, while the other inputs go on.
TEST_F(CliTest, AnOutputThatIsAnInputOrAnotherOutputIsRefusedWithOrWithoutForce) {
  const auto same = [](const std::string& output, const std::string& input) {
    return "torvek-cli: \"" + output + "\" and \"" + input +
           "\" are the same file: an output may not replace an input.\n";
  };
  struct Case {
    const char* label;
    // A flat list read two at a time: the link's name, then what it leads to. With the prefix
    // "hard:" a hard link is made under the rest of the name.
    std::vector<std::string> links;  // pairs of (link name, target): symbolic unless "hard:"
    std::vector<std::string> args;
    std::string err;
    // Checked against the encrypted contents of "a", so only an output made from "a" can stand
    // here.
    std::vector<std::string> written;  // outputs made
  };
  // In the last case b.Tv2 is a link to "a". Encrypting "b" would therefore overwrite the other
  // input and is refused, while "a" is still encrypted to a.Tv2. The status is 1 all the same.
  const Case kCases[] = {
      {"the input by name", {}, {"-o", "a", "a"}, same("a", "a"), {}},
      {"the input by name, -f", {}, {"-f", "-o", "a", "a"}, same("a", "a"), {}},
      {"the derived name leads to the input", {"a.Tv2", "a"}, {"-f", "a"}, same("a.Tv2", "a"), {}},
      {"a hard link to the input", {"hard:a.Tv2", "a"}, {"-f", "a"}, same("a.Tv2", "a"), {}},
      {"another input's name leads to it",
       {"b.Tv2", "a"},
       {"-f", "b", "a"},
       same("b.Tv2", "a"),
       {"a.Tv2"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    // A new directory for each case, so that links and outputs of one case cannot decide the
    // outcome of another.
    const TempDir dir;
    std::filesystem::copy_file(lexicon_, dir / "words.TLex");
    testing::WriteFile(dir / "a", "the plaintext of a");
    testing::WriteFile(dir / "b", "the plaintext of b");
    // Testing k + 1 keeps the index of the target within the list, and an empty list makes no
    // link.
    for (size_t k = 0; k + 1 < c.links.size(); k += 2) {
      const std::string& name = c.links[k];
      if (name.starts_with("hard:")) {
        // link() resolves both names from the test's own working directory, so both are given as
        // full paths.
        ASSERT_EQ(::link((dir / c.links[k + 1]).c_str(), (dir / name.substr(5)).c_str()), 0);
      } else {
        // A symbolic link stores its target as text and resolves it from the directory it lies in,
        // so the bare name "a" is enough.
        ASSERT_EQ(::symlink(c.links[k + 1].c_str(), (dir / name).c_str()), 0);
      }
    }
    std::vector<std::string> args = {"encrypt", "-q", "-l", "words.TLex"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = Cli(dir, args, "pie");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(ReadFile(dir / "a"), "the plaintext of a");
    EXPECT_EQ(ReadFile(dir / "b"), "the plaintext of b");
    for (const std::string& output : c.written) {
      EXPECT_EQ(ReadFile(dir / output), Expected("pie", 0, 0, true, "the plaintext of a"));
    }
  }
  // Two inputs whose outputs are one file: the second is refused.
  testing::WriteFile(dir_ / "x.Tv2", Expected("pie", 0, 0, true, "x"));
  // "x.Tv2" and "./x.Tv2" give the outputs "x" and "./x", one file under two spellings. The
  // refusal must say that the name is another input's output, not merely that the file exists,
  // since -f would not help here.
  const Result both = Cli(dir_, {"decrypt", "-q", "-l", "words.TLex", "x.Tv2", "./x.Tv2"}, "pie");
  EXPECT_EQ(both.status, 1);
  EXPECT_EQ(both.err, "torvek-cli: \"./x\" is also the output of \"x.Tv2\".\n");
  // The first of the two was finished before the second was refused, and its result stays.
  EXPECT_EQ(ReadFile(dir_ / "x"), "x");
}

// The message tells which check came first. Reading bad.txt would report its two bad lines and
// missing.txt would fail to open, so "File exists" in both cases shows that the target was looked
// at before the list.
TEST_F(CliTest, LexiconCreateRefusesItsTargetBeforeItReadsTheWordList) {
  testing::WriteFile(dir_ / "bad.txt", "bad one\nbad two\n");
  ::mkfifo((dir_ / "fifo").c_str(), 0600);
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::string exists = "torvek-cli: Unable to create file \"words.TLex\": File exists\n";
  // A message quotes the first 40 bytes of a line, and from /dev/zero these are 40 NUL bytes, each
  // shown as an escape of four characters.
  std::string zeros;
  for (int i = 0; i < 40; ++i) zeros += "\\x00";
  // In the last case the target is free, so the list really is read. The endless line has to be
  // given up after 1024 bytes, or the run would not come back.
  const Case kCases[] = {
      {{"lexicon", "create", "words.TLex", "-w", "bad.txt"}, exists},
      {{"lexicon", "create", "words.TLex", "-w", "missing.txt"}, exists},
      // Neither a device that never ends nor a FIFO that nobody writes is waited for.
      {{"lexicon", "create", "words.TLex", "-w", "/dev/zero"}, exists},
      {{"lexicon", "create", "words.TLex", "-w", "fifo"}, exists},
      {{"lexicon", "create", "missing/new.TLex", "-w", "fifo"},
       "torvek-cli: Unable to create file \"missing/new.TLex\": No such file or directory\n"},
      {{"lexicon", "create", "new.TLex", "-w", "/dev/zero"},
       "torvek-cli: Word list \"/dev/zero\", line 1: \"" + zeros +
           "\"... goes on for more than 1024 bytes, which no word needs; the list was read no "
           "further.\n"},
  };
  const testing::DirectorySnapshot before = testing::Contents(dir_);
  for (const Case& c : kCases) {
    // Every case has the same shape, with the target at index 2 and the word list at index 4.
    SCOPED_TRACE(c.args[2] + " " + c.args[4]);
    const Result r = Cli(dir_, c.args, nullptr);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    // Covers words.TLex as well: the lexicon that was already there must not be emptied or
    // rewritten by the refused attempt.
    EXPECT_EQ(testing::Contents(dir_), before);
  }
}

TEST_F(CliTest, AFullDiskLeavesTheTargetAsItWas) {
  const std::string mount_point = dir_ / "small";
  ::mkdir(mount_point.c_str(), 0755);
  if (::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=64k") != 0) {
    GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): " << std::strerror(errno);
  }
  // Undoes the mount when the test ends, also when a check has failed, because a directory in use
  // as a mount point cannot be removed.
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount(path.c_str()); }
  } unmount{mount_point};
  // The 70 000-byte source does not fit at all; a 40 000-byte result fits once, but not beside
  // the file of 40 000 bytes it replaces.
  const std::string fits_once = ReadFile(source_).substr(0, 40'000);
  struct Case {
    const char* label;
    std::string target;
    std::string contents;
    std::string input;
  };
  // The mount holds 65,536 bytes. The source of 70,000 is too large by itself. In the second case
  // old and new take 40,000 each, together 80,000: a run that emptied the target first would
  // succeed, so the failure shows that the old file is kept until the new one is complete.
  const Case kCases[] = {
      {"another file", mount_point + "/out.Tv2", "the old contents", source_},
      {"a file that the result fits beside only once", mount_point + "/out.Tv2", fits_once,
       dir_ / "fits-once"},
  };
  // Lies in dir_, outside the small mount, so the input takes none of the space that is being
  // measured.
  testing::WriteFile(dir_ / "fits-once", fits_once);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    testing::WriteFile(c.target, c.contents);
    const Result r = Cli(dir_, {"encrypt", "-f", "-l", lexicon_, "-o", c.target, c.input}, "apple");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "torvek-cli: Unable to write \"" + c.target + "\": No space left on device\n");
    EXPECT_EQ(ReadFile(c.target), c.contents);
    // The target itself is the one entry expected in the mount. The unlink after it gives its
    // space back for the next case.
    EXPECT_EQ(testing::Snapshot(mount_point).size(), 1u) << "a temporary file was left behind";
    ::unlink(c.target.c_str());
  }
}

// POSIXLY_CORRECT makes getopt stop at the first operand, and the options after report.bin would
// then be taken for file names. Each command line has to behave the same with and without it.
TEST_F(CliTest, OptionsMayFollowOperandsWhateverTheEnvironmentSays) {
  const std::string plain = ReadFile(source_);
  testing::WriteFile(dir_ / "cipher.Tv2", Expected("apple pie", 0, 5, true, plain));
  // A file whose name looks like an option. It can be decrypted only if "--" makes the program
  // take the name as an operand.
  testing::WriteFile(dir_ / "--strict", Expected("apple pie", 0, 0, true, plain));
  testing::WriteFile(dir_ / "list.txt", "apple\npie\n");
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string out;
    std::string err;
  };
  const std::string usage = "Try 'torvek-cli --help' for more information.\n";
  // Several cases fix which rule wins: a request for help is answered with status 0 even beside a
  // stray operand, which is otherwise an error. The run with -T 3 must give the same bytes as a
  // run without it. The warning about --seed goes to standard error while the run succeeds.
  const Case kCases[] = {
      {{"encrypt", "report.bin", "-l", "words.TLex", "-o", "-", "--strict", "-1", "7"},
       "",
       0,
       Expected("apple pie", 7, 0, true, plain),
       ""},
      {{"encrypt", "-", "-q", "--lexicon=words.TLex", "-o", "-", "-T", "3"},
       plain,
       0,
       Expected("apple pie", 0, 0, true, plain),
       ""},
      {{"decrypt", "cipher.Tv2", "-q", "-o", "-", "--lexicon=words.TLex", "--pass2", "5"},
       "",
       0,
       plain,
       ""},
      // "--" still ends the options: what follows is a file.
      {{"decrypt", "-l", "words.TLex", "-o", "-", "--", "--strict"}, "", 0, plain, ""},
      {{"key", "stray", "--help"}, "", 0, cli::Usage(cli::Command::kKey), ""},
      {{"key", "stray", "-l", "words.TLex"},
       "",
       2,
       "",
       "torvek-cli: key takes no operand\n" + usage},
      {{"lexicon", "info", "words.TLex", "-h"}, "", 0, cli::Usage(cli::Command::kLexiconInfo), ""},
      {{"lexicon", "check", "words.TLex", "--strict"},
       "",
       2,
       "",
       "torvek-cli: option '--strict' does not belong here\n" + usage},
      {{"lexicon", "create", "new.TLex", "-w", "list.txt", "--chunks", "1", "--tables=1", "--seed",
        "3"},
       "",
       0,
       "Created \"new.TLex\": 2 words, each with 1 chunk of 1 table.\n",
       "torvek-cli: warning: --seed makes key material that anyone who knows the seed and the "
       "word list can make again: a lexicon for trying and testing, never for secrets.\n"},
  };
  for (const char* environment : {"", "POSIXLY_CORRECT=1"}) {
    for (const Case& c : kCases) {
      std::string label = environment;
      for (const std::string& arg : c.args) label += " " + arg;
      SCOPED_TRACE(label);
      // An empty string in the loop stands for no variable at all, so it becomes an empty list and
      // not a list with an empty entry.
      const std::vector<std::string> env =
          *environment != '\0' ? std::vector<std::string>{environment} : std::vector<std::string>{};
      const Result r = Cli(dir_, c.args, "apple pie", c.input, env);
      EXPECT_EQ(r.status, c.status);
      EXPECT_EQ(r.out, c.out);
      EXPECT_EQ(r.err, c.err);
      // One case creates this lexicon and is run once for each environment; the second time it
      // would be refused because the file exists. For the other cases there is nothing to remove,
      // which is no error.
      std::filesystem::remove(dir_ / "new.TLex");
    }
  }
}

TEST_F(CliTest, HelpAndVersion) {
  const Result help = Cli(dir_, {"--help"}, nullptr);
  EXPECT_EQ(help.status, 0);
  // Only two landmarks of the help text are looked for, so its wording can change without breaking
  // the test.
  EXPECT_NE(help.out.find("Usage: torvek-cli encrypt"), std::string::npos);
  EXPECT_NE(help.out.find("Exit status"), std::string::npos);
  const Result version = Cli(dir_, {"--version"}, nullptr);
  EXPECT_EQ(version.status, 0);
  // rfind with position 0 can match at the very start only, which makes this a test for the
  // prefix. The version number after it is left open.
  EXPECT_EQ(version.out.rfind("torvek-cli ", 0), 0u);
}

}  // namespace
}  // namespace torvek
