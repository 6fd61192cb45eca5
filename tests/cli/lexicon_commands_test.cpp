// SPDX-License-Identifier: GPL-3.0-or-later
// torvek-cli key and lexicon info, check and create: their printed text and exit status.
#include "cli/lexicon_commands.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/exception.h"
#include "base/unnamed_file.h"
#include "cli_runner.h"
#include "lexicon_fixture.h"

namespace torvek::cli {
namespace {

using torvek::testing::kChunksIndex;
using torvek::testing::kChunksTable;
using torvek::testing::kMetadataTable;

// Runs key and the lexicon subcommands against small lexicons whose rows are written out here, and
// compares the printed text with what those rows must give. Most tests call RunCommand, which
// parses the arguments, picks the command function and collects its output in memory within the
// test process. Tests that look at standard error or send a signal start the program itself
// through the Cli helpers. The fixture gives each test a lexicon with deliberate gaps, so several
// expected texts depend on the same rows: a change in SetUp changes them together.
struct Output {
  // Neither 0 nor 1, so a result that was never filled in cannot pass for a command's status.
  int status = -1;
  std::string text;
};

// Runs the command as main would, printing into memory.
Output RunCommand(const std::vector<std::string>& args) {
  // Owns the stream and its buffer, so both are released when parsing or the command throws, as
  // the cases of Refusals make it do.
  struct Memory {
    char* data = nullptr;
    size_t size = 0;
    // Must stay below data and size: members are initialised in the order of declaration, and
    // open_memstream writes through both pointers.
    std::FILE* stream = open_memstream(&data, &size);
    ~Memory() {
      // Closing comes before the free, because closing still flushes into the buffer.
      if (stream != nullptr) std::fclose(stream);
      std::free(data);
    }
  } memory;
  const Arguments arguments = ParseArguments(args);
  Output output;
  // Whatever is not key goes to the lexicon function, so this helper suits only these two groups
  // of commands.
  output.status = arguments.command == Command::kKey ? RunKeyCommand(arguments, memory.stream)
                                                     : RunLexiconCommand(arguments, memory.stream);
  // The buffer pointer and the size are current only after a flush or a close; read earlier, they
  // could miss the end of the text.
  std::fclose(memory.stream);
  // Keeps the destructor from closing the stream a second time; it still frees the buffer, which
  // outlives the stream.
  memory.stream = nullptr;
  // Copies by size, so a zero byte in the output would not cut the text short.
  output.text.assign(memory.data, memory.size);
  return output;
}

// The byte values rotated by a step, as an SQL blob literal of one permutation table.
std::string Table(int step) {
  // Table(1) gives X'0102...ff00': 256 bytes in which each value occurs once, and another step
  // below 256 gives a different table.
  std::string literal = "X'";
  for (int i = 0; i < 256; ++i) {
    char digits[3];
    // The remainder keeps each value to two digits: with step 7, i = 249 gives 256, which becomes
    // 00. Without it snprintf would cut "100" to "10".
    std::snprintf(digits, sizeof digits, "%02x", (i + step) % 256);
    literal += digits;
  }
  return literal + "'";
}

class LexiconCommands : public torvek::testing::LexiconFileTest {
 protected:
  void SetUp() override {
    // Four words in eight chunks: apple has 2, pie 3, gap 2 and short 1. The gaps are deliberate:
    // gap has iterations 1 and 3 but no 2, the data of short is 100 bytes instead of 256, metadata
    // has no Author, and no index is made.
    lexicon_ = Make(std::string(kMetadataTable) + kChunksTable +
                    "INSERT INTO metadata VALUES ('Title','Test words'),('Notes','One\n\nThree');"
                    "INSERT INTO chunks VALUES ('apple',1," +
                    Table(1) + "),('apple',2," + Table(2) + "),('pie',1," + Table(3) +
                    "),('pie',2," + Table(4) + "),('pie',3," + Table(5) + "),('gap',1," + Table(6) +
                    "),('gap',3," + Table(7) + "),('short',1,zeroblob(100));");
  }
  std::string PhraseFile(const std::string& phrase) {
    // The counter gives each phrase its own file, so the phrases of a whole table of cases can
    // exist side by side.
    const std::string path = temp_ / ("phrase" + std::to_string(++phrases_));
    torvek::testing::WriteFile(path, phrase);
    return path;
  }

  std::string lexicon_;
  int phrases_ = 0;
};

TEST_F(LexiconCommands, KeyShowsEachOccurrenceAndTheKeyStreamSize) {
  struct Case {
    std::string phrase;
    std::string text;
  };
  // An occurrence takes iteration (occurrence - 1) % chunks + 1. With two chunks, occurrence 3 of
  // gap wraps round to iteration 1, while occurrence 2 asks for iteration 2, which has no row and
  // adds 0 bytes; 256 + 0 + 256 makes 512 bytes, or 2 tables. In the last case 100 + 256 = 356 is
  // one table and 100 bytes over.
  const Case cases[] = {
      {"", "The phrase has no word.\nKey stream: 0 bytes, 0 tables.\n"},
      {"Apple, apple PIE!",
       "Word   Occurrence  Chunks  Iteration  In lexicon  Bytes\n"
       "apple  1           2       1          yes         256\n"
       "apple  2           2       2          yes         256\n"
       "pie    1           3       1          yes         256\n"
       "Key stream: 768 bytes, 3 tables.\n"},
      {"don't zebra gap gap gap",
       "Word   Occurrence  Chunks  Iteration  In lexicon  Bytes\n"
       "don    1           0       -          no          0\n"
       "t      1           0       -          no          0\n"
       "zebra  1           0       -          no          0\n"
       "gap    1           2       1          yes         256\n"
       "gap    2           2       2          no          0\n"
       "gap    3           2       1          yes         256\n"
       "Key stream: 512 bytes, 2 tables.\n"},
      {"short pie",
       "Word   Occurrence  Chunks  Iteration  In lexicon  Bytes\n"
       "short  1           1       1          yes         100\n"
       "pie    1           3       1          yes         256\n"
       "Key stream: 356 bytes, 1 table; the last 100 bytes make no whole table and are never "
       "used.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phrase);
    const Output output =
        RunCommand({"key", "-l", lexicon_, "--phrase-file", PhraseFile(c.phrase)});
    // Missing words and even an empty phrase are findings in the text, not failures.
    EXPECT_EQ(output.status, 0);
    EXPECT_EQ(output.text, c.text);
  }
}

TEST_F(LexiconCommands, InfoShowsTheTextsAndCounts) {
  // The later lines of a note are indented by eight columns to stand under its first, and its
  // blank line stays empty. Author has no row and shows as missing. Chunks counts rows, so it is 8
  // although short holds less than a table.
  const Output output = RunCommand({"lexicon", "info", lexicon_});
  EXPECT_EQ(output.status, 0);
  EXPECT_EQ(output.text,
            "Title:  Test words\n"
            "Author: (missing)\n"
            "Notes:  One\n"
            "\n"
            "        Three\n"
            "Words:  4\n"
            "Chunks: 8\n"
            "Index:  none: every key assembly reads the whole table; lexicon check says how to add "
            "one\n");
}

TEST_F(LexiconCommands, CheckPrintsOneProblemPerLineAndFailsWhenThereIsAny) {
  struct Case {
    std::string lexicon;
    int status;
    std::string text;
  };
  // Make runs while this array is built, so every lexicon exists before the loop starts. The view
  // draws new random data at each reading, and that one line is all that is printed for it. In the
  // last case gap has two chunks, so its valid iterations are 1 to 2: the stray 3 and the absent 2
  // are reported separately.
  const Case cases[] = {
      {Make(std::string(kMetadataTable) + kChunksTable + kChunksIndex +
            "INSERT INTO chunks VALUES ('pie',1," + Table(1) + ");"),
       0, "No problems found.\n"},
      {Make(std::string(kMetadataTable) +
            "CREATE TABLE t(word, iteration); INSERT INTO t VALUES ('pie', 1);"
            "CREATE VIEW chunks AS SELECT word, iteration, randomblob(256) AS data FROM t;"),
       1,
       "Table chunks is a view, not a table: its rows could change from one reading to the next, "
       "so every reader refuses the lexicon.\n"},
      {lexicon_, 1,
       std::string(torvek::testing::kNoWordIndexLine) +
           "\n"
           "Word \"gap\": iteration 3 is outside 1 to 2, so that chunk is never read.\n"
           "Word \"gap\": no chunk has iteration 2 of 1 to 2, so an occurrence that asks for it "
           "adds "
           "nothing.\n"
           "Word \"short\", iteration 1: the data is 100 bytes, not a multiple of 256, which "
           "shifts "
           "the tables of all that follows it.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lexicon);
    const Output output = RunCommand({"lexicon", "check", c.lexicon});
    EXPECT_EQ(output.status, c.status);
    EXPECT_EQ(output.text, c.text);
  }
}

// The words a phrase can take, in byte order, with the chunks that its occurrences take in turn
// as `key` counts them; the words that no phrase reaches are left out, counted on standard error.
TEST_F(LexiconCommands, WordsListsWhatAPhraseCanTake) {
  EXPECT_EQ(RunCommand({"lexicon", "words", lexicon_}).text, "apple\ngap\npie\nshort\n");
  // gap counts 2, its number of chunks, not 3, its highest iteration.
  const Output counted = RunCommand({"lexicon", "words", "-c", lexicon_});
  EXPECT_EQ(counted.status, 0);
  EXPECT_EQ(counted.text, "apple\t2\ngap\t2\npie\t3\nshort\t1\n");
  // Nine rows: four are listed and five are left out. The word none stays in the list with a count
  // of 0, since its row has neither iteration nor data.
  const std::string odd =
      Make(std::string(kMetadataTable) + kChunksTable + "INSERT INTO chunks VALUES ('zeta',1," +
           Table(1) + "),('Apple',1," + Table(2) + "),(42,1," + Table(3) + "),(X'6869',1," +
           Table(4) + "),(NULL,1," + Table(5) + "),('b2',1," + Table(6) + "),('',1," + Table(7) +
           "),('no chunk',NULL,NULL),('none',NULL,NULL);");
  // Runs the program because the notice goes to standard error, which RunCommand does not collect.
  const torvek::testing::Result r =
      torvek::testing::Cli(temp_, {"lexicon", "words", "--count", odd}, nullptr);
  EXPECT_EQ(r.status, 0);
  // 42 is text in a column of text affinity; the blob, NULL, the empty word, capitals and a space
  // are not words.
  EXPECT_EQ(r.out, "42\t1\nb2\t1\nnone\t0\nzeta\t1\n");
  EXPECT_EQ(r.err,
            "torvek-cli: 5 words that no phrase can reach left out; 'torvek-cli lexicon "
            "check " +
                odd + "' names them.\n");
  // A file that is no lexicon is told as such.
  const std::string text = temp_ / "notes.txt";
  torvek::testing::WriteFile(text, "not a database\n");
  const torvek::testing::Result refused =
      torvek::testing::Cli(temp_, {"lexicon", "words", text}, nullptr);
  EXPECT_EQ(refused.status, 1);
  // Looks only for the quoted path, so the rest of the message may be reworded.
  EXPECT_NE(refused.err.find("\"" + text + "\""), std::string::npos) << refused.err;
  EXPECT_EQ(refused.out, "");
}

TEST_F(LexiconCommands, CreateWritesALexiconThatInfoAndCheckAccept) {
  const std::string words = temp_ / "words.txt";
  // The empty line is no word, which leaves three; with 2 chunks each, info must count 6.
  torvek::testing::WriteFile(words, "apple\nPie\n\n2024\n");
  const std::string output = temp_ / "new.TLex";
  const Output created = RunCommand({"lexicon", "create", output, "-w", words, "--chunks", "2",
                                     "--tables", "3", "--title", "New words", "--author", "Ann",
                                     "--notes", "For tests only.", "--seed", "5"});
  EXPECT_EQ(created.status, 0);
  EXPECT_EQ(created.text, "Created \"" + output + "\": 3 words, each with 2 chunks of 3 tables.\n");
  EXPECT_EQ(RunCommand({"lexicon", "info", output}).text,
            "Title:  New words\nAuthor: Ann\nNotes:  For tests only.\nWords:  3\nChunks: 6\n"
            "Index:  chunks(word, iteration)\n"
            "Seeded: yes: anyone who has the seed and the word list can make its key material "
            "again\n");
  const Output checked = RunCommand({"lexicon", "check", output});
  // A seeded lexicon is well formed, yet check reports the seed as a problem, hence status 1.
  EXPECT_EQ(checked.status, 1);
  EXPECT_TRUE(checked.text.starts_with("The key material was made from a seed")) << checked.text;
  // Without a seed, nothing of that.
  const std::string secret = temp_ / "secret.TLex";
  // The lines below read this file, so the test stops here if it was not made.
  ASSERT_EQ(RunCommand({"lexicon", "create", secret, "-w", words}).status, 0);
  EXPECT_EQ(RunCommand({"lexicon", "check", secret}).text, "No problems found.\n");
  EXPECT_EQ(RunCommand({"lexicon", "info", secret}).text.find("Seeded:"), std::string::npos);
}

TEST_F(LexiconCommands, Refusals) {
  ASSERT_EQ(mkdir((temp_ / "folder").c_str(), 0755), 0);
  const std::string words = temp_ / "words.txt";
  torvek::testing::WriteFile(words, "apple\n");
  // The row itself would be usable, one word with a full table, so being a view is the only ground
  // for refusal.
  const std::string view = Make(std::string(kMetadataTable) +
                                "CREATE VIEW chunks AS SELECT 'apple' AS word, 1 AS iteration, "
                                "randomblob(256) AS data;");
  const std::string refused_view =
      "The lexicon \"" + view +
      "\" cannot be read: TSQLite3Connection : table chunks is a view, not a table: its rows could "
      "change from one reading to the next";
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The / binds tighter than the +, so the folder's path is joined before the message is put
  // together.
  const Case cases[] = {
      {{"lexicon", "info", temp_ / "folder"},
       "The lexicon \"" + temp_ / "folder" + "\" cannot be opened: Is a directory"},
      {{"lexicon", "check", temp_ / "folder"},
       "The lexicon \"" + temp_ / "folder" + "\" cannot be opened: Is a directory"},
      {{"key", "-l", temp_ / "folder", "--phrase-file", PhraseFile("apple")},
       "The lexicon \"" + temp_ / "folder" + "\" cannot be opened: Is a directory"},
      {{"lexicon", "create", lexicon_, "-w", words},
       "Unable to create file \"" + lexicon_ + "\": File exists"},
      {{"lexicon", "create", "-", "-w", words},
       "a lexicon cannot be written to standard output; name the file to create"},
      {{"lexicon", "info", view}, refused_view},
      {{"key", "-l", view, "--phrase-file", PhraseFile("apple")}, refused_view},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    // Taken for each case, after all phrase files were written with the array, so a difference can
    // only come from the command.
    const torvek::testing::DirectorySnapshot before =
        torvek::testing::Snapshot(temp_.Path().string());
    EXPECT_EQ(torvek::testing::MessageOf([&] { RunCommand(c.args); }), c.message);
    EXPECT_EQ(torvek::testing::Snapshot(temp_.Path().string()), before);
  }
}

TEST_F(LexiconCommands, ASignalDuringCreateLeavesNothingBehind) {
  std::string list;
  // So many words keep the command busy long enough for the polling below to catch it at work.
  for (int i = 0; i < 100000; ++i) list.append("w").append(std::to_string(i)).append("\n");
  torvek::testing::WriteFile(temp_ / "many.txt", list);
  const torvek::testing::DirectorySnapshot before =
      torvek::testing::Snapshot(temp_.Path().string());
  // A separate process, since the signal would otherwise end the test program.
  const pid_t pid = torvek::testing::StartCli(
      temp_, {"lexicon", "create", "new.TLex", "-w", "many.txt"}, nullptr);
  // With a pid of 0 or -1, the kill below would reach a whole process group or every process it
  // may signal.
  ASSERT_GT(pid, 0);
  // Once the engine has begun to write the file beside the target; not for ever, should the
  // command end first.
  bool writing = false;
  int status = 0;
  bool ended = false;
  // At least a minute of polls, 60000 with a millisecond between them.
  for (int poll = 0; poll < 60000 && !writing && !ended; ++poll) {
    for (const auto& entry : std::filesystem::directory_iterator(temp_.Path())) {
      std::error_code error;
      writing = writing || (entry.path().filename().string().starts_with(kTemporaryNamePrefix) &&
                            std::filesystem::file_size(entry.path(), error) > 0);
    }
    // WNOHANG returns 0 while the child runs. Once it returns the pid, the child is reaped and its
    // status is kept.
    ended = ::waitpid(pid, &status, WNOHANG) == pid;
    if (!writing && !ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Not an ASSERT: leaving here would skip the kill and the wait, and the child would run on.
  EXPECT_TRUE(writing);
  // A child that has been reaped must not be signalled or waited for again, as its pid may belong
  // to another process.
  if (!ended) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, &status, 0);
  }
  // The shell's convention for death by a signal: SIGTERM is 15, so 143.
  EXPECT_EQ(torvek::testing::StatusOf(status), 128 + SIGTERM);
  EXPECT_EQ(torvek::testing::Snapshot(temp_.Path().string()), before);
}

}  // namespace
}  // namespace torvek::cli
