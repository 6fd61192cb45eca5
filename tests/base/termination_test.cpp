// SPDX-License-Identifier: GPL-3.0-or-later
// A terminating signal undoes what was registered and still ends the process by that signal.
#include "base/termination.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "temp_dir.h"

namespace torvek {
namespace {

using testing::TempDir;

// Runs the body in a child process and gives its wait status.
int InChild(const std::function<void()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    body();
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

TEST(Termination, RemovesRegisteredFilesAndEndsByTheSameSignal) {
  TempDir dir;
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal_number));
    const std::string begun = dir.WriteFile("begun", "partial");
    const std::string finished = dir.WriteFile("finished", "whole");
    const int status = InChild([&] {
      UndoOnTerminationSignals();
      { const TemporaryPathGuard done(finished.c_str()); }  // given up: no longer ours to remove
      const TemporaryPathGuard guard(begun.c_str());
      ::raise(signal_number);
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), signal_number);
    EXPECT_FALSE(std::filesystem::exists(begun));
    EXPECT_TRUE(std::filesystem::exists(finished));
    std::filesystem::remove(finished);
  }
}

TEST(Termination, PutsTheTerminalBack) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios before{};
  ASSERT_EQ(::tcgetattr(slave, &before), 0);
  ASSERT_TRUE(before.c_lflag & ECHO);
  const int status = InChild([&] {
    UndoOnTerminationSignals();
    const TerminalGuard guard(slave, before);
    termios quiet = before;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(slave, TCSANOW, &quiet);
    ::raise(SIGINT);
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  termios after{};
  ASSERT_EQ(::tcgetattr(slave, &after), 0);
  EXPECT_TRUE(after.c_lflag & ECHO) << "echo stayed off";
  ::close(master);
  ::close(slave);
}

TEST(Termination, ASignalIgnoredByWhoeverStartedUsStaysIgnored) {
  const int status = InChild([] {
    ::signal(SIGHUP, SIG_IGN);  // as nohup leaves it
    UndoOnTerminationSignals();
    ::raise(SIGHUP);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Termination, ABlockedSignalWaitsForTheEndOfTheStep) {
  TempDir dir;
  const std::string marker = dir / "after-the-step";
  const int status = InChild([&] {
    UndoOnTerminationSignals();
    {
      const TerminationSignalsBlocked blocked;
      ::raise(SIGTERM);  // waits: the step goes on to its end
      std::ofstream(marker) << "done";
    }
    ::pause();
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_TRUE(std::filesystem::exists(marker));
}

}  // namespace
}  // namespace torvek
