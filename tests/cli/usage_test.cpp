// SPDX-License-Identifier: GPL-3.0-or-later
// The usage texts come from the option table, each command has its own, and the manual page lists
// exactly the options that the table has.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli_runner.h"
#include "manual_page.h"

namespace torvek {
namespace {

using cli::Command;
using testing::Cli;
using testing::Result;

// Checks the help texts from both sides: the program is run to see which text, status and stream a
// request leads to, and cli::Usage is called directly to examine the text itself. The last two
// tests compare the option table with the manual page, after pinning down how option names are
// read from roff. Failures to write the output are provoked with a closed descriptor and with a
// full device.
TEST(Usage, EachCommandHasItsOwnWhicheverWayItIsAskedFor) {
  testing::TempDir dir;
  struct Case {
    std::vector<std::string> args;
    std::optional<Command> command;
  };
  // nullopt stands for the general usage. In the decrypt case the help option wins although other
  // arguments are given and no input is named.
  const Case kCases[] = {
      {{"--help"}, std::nullopt},
      {{"-h"}, std::nullopt},
      {{"help"}, std::nullopt},
      {{"help", "encrypt"}, Command::kEncrypt},
      {{"encrypt", "--help"}, Command::kEncrypt},
      {{"decrypt", "-l", "x", "-h"}, Command::kDecrypt},
      {{"key", "--help"}, Command::kKey},
      {{"help", "lexicon", "create"}, Command::kLexiconCreate},
      {{"lexicon", "check", "--help"}, Command::kLexiconCheck},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.args.back());
    const Result r = Cli(dir, c.args, nullptr);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // Both sides come from the same function, so this proves the choice of text, not its content;
    // the searches below look at that.
    EXPECT_EQ(r.out, cli::Usage(c.command));
  }
  // A command's usage names its own options and no other command's.
  const std::string encrypt = cli::Usage(Command::kEncrypt);
  EXPECT_NE(encrypt.find("--strict"), std::string::npos);
  EXPECT_EQ(encrypt.find("--chunks"), std::string::npos);
  EXPECT_EQ(cli::Usage(Command::kLexiconInfo).find("--lexicon"), std::string::npos);
  const Result unknown = Cli(dir, {"help", "shred"}, nullptr);
  // A mistake in the command line gives 2, while a failure in running gives 1, as in the output
  // test below.
  EXPECT_EQ(unknown.status, 2);
  EXPECT_EQ(unknown.err,
            "torvek-cli: unknown command 'shred'\nTry 'torvek-cli --help' for more information.\n");
}

TEST(Usage, FitsATerminalOfEightyColumns) {
  // The commands are listed by hand, so a new one must be added here to have its width checked.
  std::vector<std::optional<Command>> every = {std::nullopt};
  for (const Command command :
       {Command::kEncrypt, Command::kDecrypt, Command::kKey, Command::kLexiconInfo,
        Command::kLexiconCheck, Command::kLexiconCreate}) {
    every.push_back(command);
  }
  for (const std::optional<Command>& command : every) {
    std::istringstream lines(cli::Usage(command));
    for (std::string line; std::getline(lines, line);) {
      // getline has removed the newline, so a line may fill all 80 columns. The size is in bytes,
      // which equals columns only for ASCII text.
      EXPECT_LE(line.size(), 80u) << line;
    }
  }
}

TEST(Usage, AFullOrClosedStandardOutputIsAFailure) {
  testing::TempDir dir;
  // The final {1} has standard output closed at the start, so writing fails with "Bad file
  // descriptor".
  const Result closed = Cli(dir, {"--version"}, nullptr, "", {}, {1});
  EXPECT_EQ(closed.status, 1);
  EXPECT_EQ(closed.err, "torvek-cli: Unable to write \"standard output\": Bad file descriptor\n");
  // A shell's redirection to /dev/full, done by hand.
  const pid_t pid = testing::StartCli(dir, {"--help"},
                                      testing::Launch{
                                          .err_path = dir / ".stderr",
                                          .wrapper = {"sh", "-c",
                                                      "exec \"$0\" \"$@\" "
                                                      ">/dev/full"},
                                      });
  int status = 0;
  // /dev/full opens normally and refuses each write, so the error shows only when the text is
  // written out. Waiting for the end also makes the error file complete before it is read.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_EQ(testing::StatusOf(status), 1);
  EXPECT_EQ(testing::ReadFile(dir / ".stderr"),
            "torvek-cli: Unable to write \"standard output\": No space left on device\n");
}

TEST(Usage, ManualPageOptionNamesAreReadAsRoffWritesThem) {
  EXPECT_EQ(testing::OptionNamesIn("\\-l, \\-\\-lexicon \\fIfile\\fR"),
            (std::vector<std::string>{"-l", "--lexicon"}));
  // An escaped hyphen inside a long name belongs to it, and a digit can be a short name.
  EXPECT_EQ(testing::OptionNamesIn("\\-\\-phrase\\-file \\fIfile\\fR, \\-1"),
            (std::vector<std::string>{"--phrase-file", "-1"}));
  EXPECT_EQ(testing::OptionNamesIn("\\-T \\fIn\\fR, \\-\\-threads"),
            (std::vector<std::string>{"-T", "--threads"}));
  // One dash with two letters is no short option, and two dashes alone name nothing.
  EXPECT_EQ(testing::OptionNamesIn("\\-ab \\-\\- text"), (std::vector<std::string>{}));
}

TEST(Usage, TheManualPageListsEveryOptionOfTheTableAndNoOther) {
  std::set<std::string> table;
  for (const cli::OptionName& name : cli::OptionNames()) {
    table.insert(std::string("--") + name.long_name);
    // A short name of 0 means that there is none; without the test a dash followed by a zero byte
    // would enter the set.
    if (name.short_name != 0) table.insert(std::string("-") + name.short_name);
  }
  // Equal sets work both ways: an option missing from the page fails, and so does one that only
  // the page has.
  EXPECT_EQ(testing::ManualPageOptions(TORVEK_MANUAL_PAGE), table);
}

}  // namespace
}  // namespace torvek
