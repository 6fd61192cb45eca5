// SPDX-License-Identifier: GPL-3.0-or-later
// What a process confined for judging may still do: its sockets, its memory, the clock; opening a
// file fails, and anything that would reach outside ends it.
#include "judge/rules/confinement.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace torvek {
namespace {

// Runs `action` in a forked, confined child: its wait status. The action's return is the exit
// status; 99 says the filter could not be set.
int Confined(const std::function<int(int socket)>& action) {
  int ends[2];
  EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ends[0]);
    const int keep[] = {ends[1]};
    if (!ConfineToInspection(keep).empty()) ::_exit(99);
    ::_exit(action(ends[1]));
  }
  ::close(ends[1]);
  char byte = 0;
  const bool wrote = ::write(ends[0], "q", 1) == 1;
  (void)!::read(ends[0], &byte, 1);
  ::close(ends[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(wrote);
  return status;
}

TEST(Confinement, OnlyItsSocketsMemoryAndClockRemain) {
  const testing::TempDir dir;
  const std::string made = dir / "made";
  constexpr int kFine = 0;
  constexpr int kRefused = 1;
  struct Case {
    const char* what;
    std::function<int(int)> action;
    int exit_status;  // or, when negative, the signal that ends it
  };
  const Case cases[] = {
      {"reads and answers on its socket, allocates and reads the clock",
       [](int socket) {
         char byte = 0;
         timespec now{};
         std::vector<char> block(64 << 20, 'x');
         const bool fine = ::read(socket, &byte, 1) == 1 && ::write(socket, &byte, 1) == 1 &&
                           ::clock_gettime(CLOCK_REALTIME, &now) == 0 && block[1000] == 'x';
         return fine ? kFine : 2;
       },
       kFine},
      {"opens a file to read",
       [](int) { return ::open("/etc/passwd", O_RDONLY) < 0 && errno == EACCES ? kRefused : 2; },
       kRefused},
      {"makes a file",
       [&](int) {
         return ::open(made.c_str(), O_CREAT | O_WRONLY, 0600) < 0 && errno == EACCES ? kRefused
                                                                                      : 2;
       },
       kRefused},
      {"writes to standard error", [](int) { return ::write(2, "x", 1) == 1 ? 2 : kFine; },
       -SIGSYS},
      {"makes a socket", [](int) { return ::socket(AF_INET, SOCK_STREAM, 0) >= 0 ? 2 : kFine; },
       -SIGSYS},
      {"runs a program",
       [](int) {
         ::execl("/bin/true", "true", nullptr);
         return 2;
       },
       -SIGSYS},
      {"starts a process", [](int) { return ::fork() >= 0 ? 2 : kFine; }, -SIGSYS},
      {"signals another process", [](int) { return ::kill(1, 0) == 0 ? 2 : kFine; }, -SIGSYS},
      {"removes a file", [&](int) { return ::unlink(made.c_str()) == 0 ? 2 : kFine; }, -SIGSYS},
  };
  for (const Case& c : cases) {
    const int status = Confined(c.action);
    if (c.exit_status >= 0) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.exit_status)
          << c.what << ": status " << status;
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == -c.exit_status)
          << c.what << ": status " << status;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(made));
}

}  // namespace
}  // namespace torvek
