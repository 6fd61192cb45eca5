// SPDX-License-Identifier: GPL-3.0-or-later
// torvek-cli refuses arguments that are not what they claim to be, with a message that names the
// argument, and changes nothing.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli_runner.h"
#include "lexicon_fixture.h"

namespace torvek {
namespace {

using testing::Cli;
using testing::CliTest;
using testing::Result;

// Calls the parser directly, with no process started: each accepted text is compared by value, and
// each refused one by its whole message. The argument name is passed in by the caller, PASS1 in
// the first loop and PASS2 in the second, and the refusals must repeat the name they were given.
TEST(PassValues, AreDecimalDigitsFrom0To99999) {
  struct Accepted {
    const char* text;
    int32_t value;
  };
  // Leading zeros do not count towards the range, however many there are: the 31-digit text still
  // gives 99999, so a limit on length alone would wrongly refuse it.
  const Accepted kAccepted[] = {
      {"0", 0}, {"99999", 99999}, {"007", 7}, {"0000000000000000000000000099999", 99999}, {"00", 0},
  };
  for (const Accepted& c : kAccepted) {
    EXPECT_EQ(cli::ParsePassValue("PASS1", c.text), c.value) << c.text;
  }
  // 100000 is the first number past the range. 4294967296 is 2^32 and 18446744073709551616 is
  // 2^64; both would wrap to 0, an acceptable value, if the digits were gathered in 32 or 64 bits
  // without an overflow check. Signs, spaces, a trailing newline and digits outside ASCII are
  // refused rather than skipped.
  const char* const kRefused[] = {
      "",
      "+5",
      " 5",
      "5 ",
      "5\n",
      "0x10",
      "1e3",
      "1.0",
      "-0",
      "-1",
      "100000",
      "999999",
      "12a",
      "\xd9\xa3" /* Arabic-Indic three */,
      "4294967296",
      "18446744073709551616",
      "99999999999999999999999999",
      "5\xff",
  };
  for (const char* text : kRefused) {
    const std::string message =
        testing::MessageOf<cli::UsageError>([&] { cli::ParsePassValue("PASS2", text); });
    // The text is expected back byte for byte between the quotes, including the newline of "5\n"
    // and the lone byte 0xff, neither escaped nor cut.
    EXPECT_EQ(message, std::string("PASS2 must be a whole number from 0 to 99999: '") + text + "'");
  }
}

// Checks the parsed command line alone, so files such as k.TLex need not exist. A row either gives
// the thread count to find in the result or the exact refusal.
TEST(ThreadCounts, AreWholeNumbersFrom0To64ForTheTwoCiphersOnly) {
  struct Case {
    std::vector<std::string> args;
    int threads;          // when accepted
    // A null pointer marks an accepted row; otherwise the 0 in threads is only a filler that is
    // not compared.
    const char* refusal;  // else
  };
  // Without the option the count is 0, the same as an explicit --threads=0. The value may be
  // attached, as in -T1, and may follow the input. After -T, the text "-1" is taken as its value
  // and not as the option -1, so the message is about the range. An empty value after "--threads="
  // is a bad number, while a final -T with nothing behind it lacks a value.
  const Case kCases[] = {
      {{"encrypt", "-l", "k.TLex", "in"}, 0, nullptr},
      {{"encrypt", "-l", "k.TLex", "-T", "2", "in"}, 2, nullptr},
      {{"decrypt", "-l", "k.TLex", "--threads", "64", "in.Tv2"}, 64, nullptr},
      {{"decrypt", "-l", "k.TLex", "--threads=0", "in.Tv2"}, 0, nullptr},
      {{"encrypt", "in", "-T1", "-l", "k.TLex"}, 1, nullptr},
      {{"encrypt", "-l", "k.TLex", "-T", "65", "in"},
       0,
       "--threads must be a whole number from 0 to 64: '65'"},
      {{"encrypt", "-l", "k.TLex", "-T", "-1", "in"},
       0,
       "--threads must be a whole number from 0 to 64: '-1'"},
      {{"encrypt", "-l", "k.TLex", "--threads=", "in"},
       0,
       "--threads must be a whole number from 0 to 64: ''"},
      {{"encrypt", "-l", "k.TLex", "in", "-T"}, 0, "option '-T' needs a value"},
      {{"key", "-l", "k.TLex", "-T", "2"}, 0, "option '-T' does not belong here"},
      {{"lexicon", "create", "new.TLex", "-w", "list", "--threads", "2"},
       0,
       "option '--threads' does not belong here"},
  };
  // The label joins the arguments, so that a failure shows which command line caused it.
  for (const Case& c : kCases) {
    std::string label;
    for (const std::string& arg : c.args) label += " " + arg;
    SCOPED_TRACE(label);
    if (c.refusal == nullptr) {
      EXPECT_EQ(cli::ParseArguments(c.args).threads, c.threads);
    } else {
      EXPECT_EQ(testing::MessageOf<cli::UsageError>([&] { cli::ParseArguments(c.args); }),
                c.refusal);
    }
  }
}

class HostileArguments : public CliTest {};

// Sets up one directory with a folder, a fifo, a link and a socket, then runs every refused
// command line in it. The directory is compared once, after the last run, so a difference there
// does not tell which row caused it.
TEST_F(HostileArguments, AreRefusedByNameAndChangeNothing) {
  namespace fs = std::filesystem;
  fs::create_directory(dir_ / "folder");
  ::mkfifo((dir_ / "fifo").c_str(), 0600);
  // The target is relative and is resolved from the directory that holds the link, so it reaches
  // the folder beside it.
  fs::create_directory_symlink("folder", dir_ / "folder-link");
  // A socket cannot be made with a file call; bound once, it stays as a directory entry.
  const int socket_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = dir_ / "socket";
  // The comparison is strict because strcpy also writes the terminating zero: a path as long as
  // sun_path would put it one byte past the end. A failed ASSERT leaves the test before the copy.
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socket_path.c_str());
  // It is bind that creates the directory entry, and closing the descriptor does not remove it.
  ASSERT_EQ(::bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(socket_fd);

  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  // Ends the expected message of each row with status 2, where the command line itself is wrong.
  // Rows with status 1, where a named file cannot be used, go without it.
  const std::string usage = "Try 'torvek-cli --help' for more information.\n";
  // For example, pass("PASS2", "+5") gives the line ending in "from 0 to 99999: '+5'", followed by
  // the usage hint.
  const auto pass = [&](const char* name, const std::string& text) {
    return "torvek-cli: " + std::string(name) + " must be a whole number from 0 to 99999: '" +
           text + "'\n" + usage;
  };
  // The fifo has no writer, so an ordinary blocking open for reading would wait forever; those
  // rows need a refusal that does not wait for one. Links are followed before the kind is judged,
  // so folder-link is reported as a directory, but under the name that was typed.
  const Case kCases[] = {
      {{"encrypt", "-l", "words.TLex", "-1", "", "report.bin"}, 2, pass("PASS1", "")},
      {{"encrypt", "-l", "words.TLex", "--pass1=", "report.bin"}, 2, pass("PASS1", "")},
      {{"encrypt", "-l", "words.TLex", "--pass2=+5", "report.bin"}, 2, pass("PASS2", "+5")},
      {{"decrypt", "-l", "words.TLex", "-2", "0x10", "-o", "x", "report.bin"},
       2,
       pass("PASS2", "0x10")},
      {{"decrypt", "-l", "words.TLex", "-1", "4294967296", "-o", "x", "report.bin"},
       2,
       pass("PASS1", "4294967296")},
      {{"encrypt", "-l", "words.TLex", "-1", "1e3", "report.bin"}, 2, pass("PASS1", "1e3")},
      {{"encrypt", "-l", "words.TLex", "-1", "-0", "report.bin"}, 2, pass("PASS1", "-0")},
      {{"encrypt", "-l", "words.TLex", "-x", "report.bin"},
       2,
       "torvek-cli: unknown option '-x'\n" + usage},
      {{"encrypt", "-l", "words.TLex", "--pass3=1", "report.bin"},
       2,
       "torvek-cli: unknown option '--pass3=1'\n" + usage},
      {{"encrypt", "-l", "words.TLex", "--force=yes", "report.bin"},
       2,
       "torvek-cli: option '--force' takes no value\n" + usage},
      {{"encrypt", "report.bin", "-l"}, 2, "torvek-cli: option '-l' needs a value\n" + usage},
      {{"key", "-l", "words.TLex", "-1", "5"},
       2,
       "torvek-cli: option '-1' does not belong here\n" + usage},
      {{"encrypt", "-l", "words.TLex", "-o", "x", "report.bin", "extra"},
       2,
       "torvek-cli: -o names the output of a single input; several inputs each get their own\n" +
           usage},
      {{"decrypt", "-l", "words.TLex", "report.bin.Tv2", "-"},
       2,
       "torvek-cli: standard input (-) cannot be one of several inputs\n" + usage},
      {{"lexicon", "info", "words.TLex", "extra"}, 2, "torvek-cli: too many operands\n" + usage},
      {{"encrypt", "-l", "folder", "report.bin"},
       1,
       "torvek-cli: The lexicon \"folder\" cannot be opened: Is a directory\n"},
      {{"encrypt", "-l", "folder-link", "report.bin"},
       1,
       "torvek-cli: The lexicon \"folder-link\" cannot be opened: Is a directory\n"},
      {{"decrypt", "-l", "fifo", "-o", "x", "report.bin"},
       1,
       "torvek-cli: The lexicon \"fifo\" cannot be opened: Not a regular file\n"},
      {{"encrypt", "-l", "socket", "report.bin"},
       1,
       "torvek-cli: The lexicon \"socket\" cannot be opened: Not a regular file\n"},
      {{"encrypt", "-l", "/dev/null", "report.bin"},
       1,
       "torvek-cli: The lexicon \"/dev/null\" cannot be opened: Not a regular file\n"},
      {{"key", "-l", "fifo"},
       1,
       "torvek-cli: The lexicon \"fifo\" cannot be opened: Not a regular file\n"},
      {{"key", "-l", "folder"},
       1,
       "torvek-cli: The lexicon \"folder\" cannot be opened: Is a directory\n"},
      {{"lexicon", "info", "fifo"},
       1,
       "torvek-cli: The lexicon \"fifo\" cannot be opened: Not a regular file\n"},
      {{"lexicon", "check", "folder"},
       1,
       "torvek-cli: The lexicon \"folder\" cannot be opened: Is a directory\n"},
      {{"encrypt", "-l", "words.TLex", "-o", "x", "folder"},
       1,
       "torvek-cli: Unable to open file \"folder\": Is a directory\n"},
      {{"encrypt", "-l", "words.TLex", "-o", "x", "folder-link"},
       1,
       "torvek-cli: Unable to open file \"folder-link\": Is a directory\n"},
      {{"decrypt", "-l", "words.TLex", "-o", "x", "/"},
       1,
       "torvek-cli: Unable to open file \"/\": Is a directory\n"},
  };
  // Taken after the special files are made and before the first run, so that they belong to the
  // expected state.
  const testing::DirectorySnapshot before = testing::Snapshot(dir_.Path().string());
  for (const Case& c : kCases) {
    std::string label;
    for (const std::string& arg : c.args) label += arg + " ";
    SCOPED_TRACE(label);
    const Result r = Cli(dir_, c.args, "apple pie");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    // Nothing may reach standard output, since a refusal belongs on standard error alone.
    EXPECT_EQ(r.out, "");
  }
  testing::DirectorySnapshot after = testing::Snapshot(dir_.Path().string());
  // These three names are left out of the comparison. Anything else that a run adds, such as the
  // output "x" named in several rows, makes it fail.
  for (const char* scratch : {".stdin", ".stdout", ".stderr"}) after.erase(dir_ / scratch);
  EXPECT_EQ(after, before) << "a refused run changed or left files";
}

}  // namespace
}  // namespace torvek
