// SPDX-License-Identifier: GPL-3.0-or-later
// The window program's command line: --help and --version answered on the terminal and unknown
// options refused, all without a display, so that no window can have been made; and its manual
// page in step with its --help.
#include "app/command_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "manual_page.h"
#include "temp_dir.h"

namespace torvek {
namespace {

using Action = WindowCommandLine::Action;

TEST(WindowCommandLine, OptionsAndFilesInAnyOrder) {
  struct Case {
    std::vector<std::string> args;
    Action action;
    std::vector<std::string> files;
    std::string problem;
  };
  const Case kCases[] = {
      {{}, Action::kRun, {}, ""},
      {{"words.TLex", "report.pdf"}, Action::kRun, {"words.TLex", "report.pdf"}, ""},
      {{"--", "-odd name", "--help"}, Action::kRun, {"-odd name", "--help"}, ""},
      {{"a", "--", "b"}, Action::kRun, {"a", "b"}, ""},
      {{"--help"}, Action::kHelp, {}, ""},
      {{"-h"}, Action::kHelp, {}, ""},
      {{"report.pdf", "--help"}, Action::kHelp, {}, ""},
      {{"--version"}, Action::kVersion, {}, ""},
      {{"--version", "--help"}, Action::kHelp, {}, ""},
      {{"--bogus", "--version"}, Action::kVersion, {}, ""},
      {{"--bogus"}, Action::kWrongUsage, {}, "option '--bogus' is unknown"},
      {{"--bogus=1"}, Action::kWrongUsage, {}, "option '--bogus' is unknown"},
      {{"-x", "file"}, Action::kWrongUsage, {}, "option '-x' is unknown"},
      {{"--version=2"}, Action::kWrongUsage, {}, "option '--version' takes no value"},
      {{"--help=all"}, Action::kWrongUsage, {}, "option '--help' takes no value"},
      // A terminal is shown an escape sequence, not made to obey it.
      {{"--\x1b[2J"}, Action::kWrongUsage, {}, "option '--\\x1b[2J' is unknown"},
      {{"-\x07"}, Action::kWrongUsage, {}, "option '-\\x07' is unknown"},
  };
  for (const Case& c : kCases) {
    std::string shown;
    for (const std::string& arg : c.args) shown += arg + " ";
    SCOPED_TRACE(shown);
    const WindowCommandLine line = ParseWindowCommandLine(c.args);
    EXPECT_EQ(line.action, c.action);
    EXPECT_EQ(line.files, c.files);
    EXPECT_EQ(line.problem, c.problem);
  }
}

TEST(WindowCommandLine, UsageFitsATerminalOfEightyColumns) {
  std::istringstream lines(WindowUsage());
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 80u) << line;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the real program without DISPLAY (nor WAYLAND_DISPLAY): had it tried to make a window, it
// could only have failed with status 1.
Outcome RunWindowProgram(const std::vector<std::string>& args, bool close_stdout = false) {
  testing::TempDir dir;
  const std::string out = dir / "out";
  const std::string err = dir / "err";
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out_fd, 1);
    ::dup2(err_fd, 2);
    if (close_stdout) ::close(1);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    if (::chdir(dir.Path().c_str()) != 0) ::_exit(126);
    std::vector<char*> argv = {const_cast<char*>(TORVEK_WINDOW_PROGRAM)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  Outcome run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = ReadText(out);
  run.err = ReadText(err);
  return run;
}

TEST(WindowProgram, AnswersHelpVersionAndWrongUsageOnTheTerminalWithoutAWindow) {
  const std::string version = std::string("torvek ") + TORVEK_VERSION + "\n";
  const std::string try_help = "Try 'torvek --help' for more information.\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  };
  const Case kCases[] = {
      {{"--help"}, 0, WindowUsage(), ""},
      {{"-h", "report.pdf"}, 0, WindowUsage(), ""},
      // The toolkit's options are taken first, without opening their display.
      {{"--display", ":97", "--help"}, 0, WindowUsage(), ""},
      {{"--version"}, 0, version, ""},
      {{"--sync", "--version"}, 0, version, ""},
      {{"--bogus"}, 2, "", "torvek: option '--bogus' is unknown\n" + try_help},
      {{"report.pdf", "-x"}, 2, "", "torvek: option '-x' is unknown\n" + try_help},
      {{"--version=2"}, 2, "", "torvek: option '--version' takes no value\n" + try_help},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.args.front());
    const Outcome run = RunWindowProgram(c.args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
  }
  // Text that cannot reach standard output is a failure, not a silent success.
  const Outcome closed = RunWindowProgram({"--help"}, /*close_stdout=*/true);
  EXPECT_EQ(closed.status, 1);
  EXPECT_EQ(closed.err, "torvek: Unable to write \"standard output\": Bad file descriptor\n");
}

// The options that --help lists ("  -h, --help  ..."), as "-h" and "--help"; "--" alone is none.
std::set<std::string> UsageOptions(const std::string& usage) {
  std::set<std::string> names;
  std::istringstream lines(usage.substr(usage.find("\nOptions:\n")));
  std::string line;
  std::getline(lines, line);
  std::getline(lines, line);
  for (; std::getline(lines, line) && !line.empty();) {
    std::istringstream words(line);
    for (std::string word; words >> word && word.starts_with("-");) {
      if (word.ends_with(",")) word.pop_back();
      if (word != "--") names.insert(word);
    }
  }
  return names;
}

TEST(WindowProgram, TheManualPageDescribesExactlyTheOptionsOfHelp) {
  EXPECT_EQ(UsageOptions(WindowUsage()), (std::set<std::string>{"-h", "--help", "--version"}));
  EXPECT_EQ(testing::ManualPageOptions(TORVEK_WINDOW_MANUAL_PAGE), UsageOptions(WindowUsage()));
  // Every exit status that --help names is described in the manual page.
  const std::string statuses =
      testing::ManualPageSection(testing::ReadManualPage(TORVEK_WINDOW_MANUAL_PAGE), "EXIT STATUS");
  for (const char* status : {"0", "1", "2"}) {
    EXPECT_NE(WindowUsage().find(std::string(status) + " "), std::string::npos) << status;
    EXPECT_NE(statuses.find(std::string(".TP\n.B ") + status + "\n"), std::string::npos) << status;
  }
}

}  // namespace
}  // namespace torvek
