// SPDX-License-Identifier: GPL-3.0-or-later
// Every signal that ends the process undoes what was registered and still ends it by that signal;
// a stop gives the terminal back and a continue takes it again.
#include "base/termination.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "base/check.h"
#include "sanitizer.h"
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

int OpenDirectory(const TempDir& dir) {
  return ::open(dir.Path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

TEST(Termination, EverySignalThatEndsTheProcessRemovesRegisteredFilesAndEndsItTheSameWay) {
  TempDir dir;
  struct Case {
    const char* what;
    int signal_number;
    std::function<void()> end;  // how the process meets it
  };
  const Case kCases[] = {
      {"SIGINT", SIGINT, [] { ::raise(SIGINT); }},
      {"SIGTERM", SIGTERM, [] { ::raise(SIGTERM); }},
      {"SIGHUP", SIGHUP, [] { ::raise(SIGHUP); }},
      {"SIGQUIT", SIGQUIT, [] { ::raise(SIGQUIT); }},
      {"SIGALRM", SIGALRM, [] { ::alarm(1), ::pause(); }},
      {"SIGUSR1", SIGUSR1, [] { ::kill(::getpid(), SIGUSR1); }},
      {"SIGXFSZ", SIGXFSZ, [] { ::raise(SIGXFSZ); }},
      {"SIGPIPE", SIGPIPE, [] { ::raise(SIGPIPE); }},
      {"a real-time signal", SIGRTMIN + 3, [] { ::raise(SIGRTMIN + 3); }},
      {"a segmentation fault", SIGSEGV,
       [] {
         // A page that may only be read: a null pointer would be caught before the processor by
         // the undefined-behaviour sanitizer, and end the process without a signal.
         void* page = ::mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
         *static_cast<volatile int*>(page) = 1;
       }},
      {"SIGSEGV sent by another process", SIGSEGV, [] { ::kill(::getpid(), SIGSEGV); }},
      {"SIGBUS", SIGBUS, [] { ::raise(SIGBUS); }},
      {"SIGFPE", SIGFPE, [] { ::raise(SIGFPE); }},
      {"SIGILL", SIGILL, [] { ::raise(SIGILL); }},
      {"abort", SIGABRT, [] { std::abort(); }},
      {"std::terminate", SIGABRT, [] { std::terminate(); }},
      {"a failed check", SIGABRT, [] { TORVEK_CHECK(1 + 1 == 3); }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string finished = dir.WriteFile("finished", "whole");
    dir.WriteFile(".begun", "partial");
    const int status = InChild([&] {
      UndoOnTerminationSignals();
      const int directory = OpenDirectory(dir);
      { const TemporaryPathGuard done(directory, "finished"); }  // given up: no longer ours
      const TemporaryPathGuard guard(directory, ".begun");
      // A sanitizer's report of the fault is not what this test is about.
      ::close(STDERR_FILENO);
      c.end();
    });
    if (testing::SanitizerEndsProcessOn(c.signal_number)) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
    } else {
      ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
      EXPECT_EQ(WTERMSIG(status), c.signal_number);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / ".begun"));
    EXPECT_TRUE(std::filesystem::exists(finished));
    std::filesystem::remove(finished);
  }
}

TEST(Termination, ASignalHandledElsewhereOrIgnoredByWhoeverStartedUsIsLeftAlone) {
  const int status = InChild([] {
    ::signal(SIGHUP, SIG_IGN);  // as nohup leaves it
    ::signal(SIGUSR2, [](int) { ::_exit(42); });
    UndoOnTerminationSignals({SIGUSR2});
    ::raise(SIGHUP);
    ::raise(SIGUSR2);
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 42);
}

// A child with a pseudo terminal as its controlling terminal, echo off under a guard.
class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(::tcgetattr(slave_, &before_), 0);
    ASSERT_TRUE(before_.c_lflag & ECHO);
  }
  void TearDown() override {
    ::close(master_);
    ::close(slave_);
  }
  bool Echoes() const {
    termios now{};
    return ::tcgetattr(slave_, &now) == 0 && (now.c_lflag & ECHO) != 0;
  }
  // The child's quiet settings, applied under a guard.
  void Quiet() const {
    termios quiet = before_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    static std::optional<TerminalGuard> guard;
    guard.emplace(slave_, before_, quiet);
    ::tcsetattr(slave_, TCSANOW, &quiet);
  }

  int master_ = -1;
  int slave_ = -1;
  termios before_{};
};

TEST_F(TerminalTest, EndingSignalsPutTheTerminalBack) {
  for (const int signal_number : {SIGINT, SIGQUIT, SIGTERM}) {
    SCOPED_TRACE(strsignal(signal_number));
    const int status = InChild([&] {
      UndoOnTerminationSignals();
      Quiet();
      ::raise(signal_number);
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), signal_number);
    EXPECT_TRUE(Echoes()) << "echo stayed off";
  }
}

TEST_F(TerminalTest, AStopGivesTheTerminalBackAndAContinueTakesItAgain) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    // A group of its own, whose parent is in another: the kernel ignores a stop signal sent to a
    // group without one (an orphaned group), which is what the tests run in under some harnesses.
    ::setpgid(0, 0);
    UndoOnTerminationSignals();
    Quiet();
    ::raise(SIGTSTP);
    // Continued: echo must be off again, as before the stop.
    termios now{};
    ::tcgetattr(slave_, &now);
    ::tcsetattr(slave_, TCSANOW, &before_);  // as the prompt does once the phrase is read
    ::_exit((now.c_lflag & ECHO) ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
  ASSERT_TRUE(WIFSTOPPED(status));
  EXPECT_TRUE(Echoes()) << "the terminal stayed without echo while the process was stopped";
  ::kill(pid, SIGCONT);
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "echo was on again after the continue";
}

TEST(Termination, ABlockedSignalWaitsForTheEndOfTheStep) {
  // Sent by another process while a second thread runs, one that leaves signals to the main one:
  // the signal must neither cut the step on that thread nor be lost.
  for (const int signal_number : {SIGTERM, SIGSEGV}) {
    SCOPED_TRACE(strsignal(signal_number));
    TempDir dir;
    const std::string marker = dir / "after-the-step";
    const int status = InChild([&] {
      UndoOnTerminationSignals();
      std::promise<void> left;
      std::thread([&left] {
        LeaveSignalsToTheMainThread();
        left.set_value();
        for (;;) ::pause();
      }).detach();
      left.get_future().wait();
      {
        const TerminationSignalsBlocked blocked;
        if (::fork() == 0) {
          ::kill(::getppid(), signal_number);
          ::_exit(0);
        }
        ::usleep(100'000);  // time enough for a handler on the wrong thread to end the process
        std::ofstream(marker) << "done";
      }
      ::pause();
    });
    if (testing::SanitizerEndsProcessOn(signal_number)) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status;
    } else {
      ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
      EXPECT_EQ(WTERMSIG(status), signal_number);
    }
    EXPECT_TRUE(std::filesystem::exists(marker));
  }
}

using TerminationDeathTest = TerminalTest;

TEST_F(TerminationDeathTest, WhatTheRegistryCannotHoldIsAFault) {
  TempDir dir;
  EXPECT_DEATH(
      {
        const int directory = OpenDirectory(dir);
        std::optional<TemporaryPathGuard> guards[TemporaryPathGuard::kSlots + 1];
        for (auto& guard : guards) guard.emplace(directory, "name");
      },
      "internal check failed at .*termination.cpp:[0-9]+: slot_ >= 0");
  EXPECT_DEATH(
      {
        const TerminalGuard first(slave_, before_, before_);
        const TerminalGuard second(slave_, before_, before_);
      },
      "internal check failed .*!terminal_slot.used.load\\(\\)");
  // The handlers are taken over once per process, by the program's first steps.
  EXPECT_DEATH(
      {
        UndoOnTerminationSignals();
        UndoOnTerminationSignals();
      },
      "internal check failed .*!taken_over");
}

}  // namespace
}  // namespace torvek
