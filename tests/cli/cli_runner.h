// SPDX-License-Identifier: GPL-3.0-or-later
// Running the real torvek-cli from a test: its output bytes, standard error text and exit status.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "lexicon_fixture.h"

namespace torvek::testing {

struct Result {
  int status = -1;  // 128 + the signal when a signal ended it
  std::string out;
  std::string err;
};

std::string ReadFile(const std::string& path);
// The bytes in lower-case hexadecimal, as in an SQL blob literal.
std::string Hex(const std::string& bytes);

// The environment of this process without TORVEK_PHRASE, and with it set to the phrase if any.
std::vector<std::string> EnvironmentWithPhrase(const char* phrase);

// Runs torvek-cli with the arguments in dir, the phrase (if any) in TORVEK_PHRASE and the given
// standard input, and the extra environment entries (each replacing any of its name); no terminal
// is attached, so nothing can be asked for. Whatever happens, the phrase must not show in what the
// program prints; a phrase too short to tell apart from other text is left to the caller. The
// descriptors in `closed` (of 0, 1 and 2) are closed when it starts.
Result Cli(const TempDir& dir, std::vector<std::string> args, const char* phrase,
           const std::string& input = "", const std::vector<std::string>& extra_env = {},
           const std::vector<int>& closed = {});

// Starts torvek-cli in dir with its output streams thrown away and returns at once.
pid_t StartCli(const TempDir& dir, std::vector<std::string> args, const char* phrase);

// How else to start it: standard input from a descriptor the test keeps writing to, standard error
// into a file, and a command that runs it (setpriv, to run it as another user).
struct Launch {
  const char* phrase = nullptr;
  int stdin_fd = -1;                   // /dev/null when -1
  std::string err_path{};              // thrown away when empty
  std::vector<std::string> wrapper{};  // its words come before torvek-cli's path
  std::vector<std::string> env{};      // extra environment entries, as for Cli
};
pid_t StartCli(const TempDir& dir, std::vector<std::string> args, const Launch& launch);

// The words before torvek-cli's that run it as the user nobody.
inline const std::vector<std::string> kAsNobody = {"setpriv", "--reuid=65534", "--regid=65534",
                                                   "--clear-groups"};

// Opens the directory and the lexicon to others and tells whether torvek-cli can be run as the
// user nobody here: root only, and only where the build lies open to others.
bool AsNobody(const TempDir& dir, const std::string& lexicon);

// The exit status as Result gives it.
int StatusOf(int wait_status);

// Polls until the condition holds or two minutes pass; false then.
bool Eventually(const std::function<bool()>& condition);

// Every entry of the directory but the runner's scratch files for the standard streams.
DirectorySnapshot Contents(const TempDir& dir);

// Whether the process has a file open in the directory other than its input, the source and the
// lexicon: the output it is writing.
bool WritesInto(pid_t pid, const std::string& directory);

// A lexicon and a source file of 70 000 random bytes in a fresh directory. apple and pie have two
// and three chunks of two tables; "don", "t", "caf", "route66" and "2024" one; "short" a chunk of
// 100 bytes; "bent" a table that is not a permutation.
class CliTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // What the in-memory cipher makes of the bytes with the key of the phrase.
  std::string Expected(const char* phrase, int32_t p1, int32_t p2, bool encrypt,
                       const std::string& bytes);

  TempDir dir_;
  std::string lexicon_;
  std::string source_;
};

}  // namespace torvek::testing
