// SPDX-License-Identifier: GPL-3.0-or-later
// torvek-cli when things go wrong around it: killed during a save, a source that vanished before
// the run, a lexicon that another process is writing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/exception.h"
#include "base/unnamed_file.h"
#include "cli_runner.h"
#include "lexicon_fixture.h"
#include "vanishing_source.h"

namespace torvek {
namespace {

namespace fs = std::filesystem;
using testing::Cli;
using testing::CliTest;
using testing::Contents;
using testing::ReadFile;
using testing::Result;

// Names of the save's temporary files left in the directory.
std::vector<std::string> Leftovers(const testing::TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.Path().string())) {
    const std::string name = entry.path().filename();
    if (name.starts_with(kTemporaryNamePrefix)) names.push_back(name);
  }
  return names;
}

class CliFaults : public CliTest {};

TEST_F(CliFaults, KilledDuringASaveTheTargetIsWholeOldOrWholeNew) {
  // Large enough that a save takes a good part of a second, so that kills land in every phase.
  std::string big(48 << 20, '\0');
  std::mt19937_64 random(11);
  for (size_t i = 0; i < big.size(); i += 8) {
    const uint64_t word = random();
    std::memcpy(big.data() + i, &word, 8);
  }
  testing::WriteFile(dir_ / "big", big);
  const std::string old_contents = "the old contents";

  // One whole run gives the new contents and the time a run takes.
  testing::WriteFile(dir_ / "out", old_contents);
  const auto start = std::chrono::steady_clock::now();
  const Result whole =
      Cli(dir_, {"encrypt", "-f", "-q", "-l", lexicon_, "-o", "out", "big"}, "pie");
  const auto run_time = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(whole.status, 0) << whole.err;
  const std::string new_contents = ReadFile(dir_ / "out");
  ASSERT_EQ(new_contents.size(), big.size());

  // Kill moments spread over the run, one in each slice of it, at a random place in the slice.
  // The seed is fixed, so that a failure can be repeated; TORVEK_KILL_SEED tries others.
  constexpr int kTries = 8;
  const char* seed_text = std::getenv("TORVEK_KILL_SEED");
  const uint32_t seed = seed_text != nullptr ? static_cast<uint32_t>(std::stoul(seed_text)) : 1216;
  std::printf("kill moments from seed %u (TORVEK_KILL_SEED=N to try others)\n", seed);
  std::mt19937 moments(seed);
  int mid_save = 0;
  for (int k = 0; k < kTries; ++k) {
    // Every other try makes a new file; the others replace one.
    const bool replacing = k % 2 == 1;
    const std::string target = "out";
    const std::string before = replacing ? old_contents : "";
    fs::remove(dir_ / target);
    if (replacing) testing::WriteFile(dir_ / target, before);
    const auto delay = std::chrono::duration_cast<std::chrono::microseconds>(
        run_time * (k + std::uniform_real_distribution<double>(0, 1)(moments)) / kTries);
    SCOPED_TRACE("kill after " + std::to_string(delay.count()) + " us, target " + target);

    const pid_t pid = testing::StartCli(
        dir_, {"encrypt", "-f", "-q", "-l", lexicon_, "-o", target, "big"}, "pie");
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(delay);
    const bool writing = testing::WritesInto(pid, dir_.Path().string());
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);

    const std::string after = fs::exists(dir_ / target) ? ReadFile(dir_ / target) : "";
    EXPECT_TRUE(after == before || after == new_contents)
        << "partial target: " << after.size() << " bytes";
    EXPECT_EQ(ReadFile(dir_ / "big"), big) << "the input changed";
    // A killed process removes nothing; the output had no name to leave behind.
    const std::vector<std::string> leftovers = Leftovers(dir_);
    EXPECT_TRUE(leftovers.empty()) << leftovers.front();
    if (writing) ++mid_save;
    for (const std::string& name : leftovers) fs::remove(dir_ / name);
  }
  EXPECT_GT(mid_save, 0) << "no kill landed while a save was under way";
}

TEST_F(CliFaults, AFailedWriteFlushOrRenameLeavesTheTargetAsItWasAndNoTemporaryFile) {
  struct Case {
    const char* fault;  // kind:nth:errno[,...], the nth call counted from the program's start
    std::string message;
  };
  // The file and the system's reason, as cp names them.
  const Case kCases[] = {
      // Each window is written once, final, in the one sweep that both passes make.
      {"write:1:28", "torvek-cli: Unable to write \"%s\": No space left on device\n"},
      // half of the write, then EIO
      {"short-write:1:5", "torvek-cli: Unable to write \"%s\": Input/output error\n"},
      // EIO when the result is flushed
      {"fsync:1:5", "torvek-cli: Unable to write \"%s\": Input/output error\n"},
      {"rename:1:5", "torvek-cli: Unable to create file \"%s\": Input/output error\n"},
  };
  const std::string plain = ReadFile(source_);
  // The sanitizer runtime would refuse to start behind a library loaded before it.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string asan_options =
      std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
  for (const Case& c : kCases) {
    for (const bool existing : {false, true}) {
      SCOPED_TRACE(std::string(c.fault) + (existing ? ", replacing a file" : ", a new file"));
      const std::string target = "out.Tv2";
      if (existing) testing::WriteFile(dir_ / target, "the old contents");
      const testing::DirectorySnapshot before = Contents(dir_);
      const Result r =
          Cli(dir_, {"encrypt", "-f", "-l", lexicon_, "-o", target, "report.bin"}, "apple", "",
              {std::string("LD_PRELOAD=") + TORVEK_WRITE_FAULTS_PRELOAD,
               std::string("TORVEK_INJECT_FAULT=") + c.fault, asan_options});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, Format(c.message.c_str(), target.c_str()));
      EXPECT_EQ(Contents(dir_), before);
      EXPECT_EQ(ReadFile(source_), plain);
    }
  }
}

TEST_F(CliFaults, ASourceThatVanishedBeforeTheRunGivesTheOpenErrorAndChangesNothing) {
  for (const testing::VanishingSource& c : testing::VanishingSources()) {
    for (const char* command : {"encrypt", "decrypt"}) {
      SCOPED_TRACE(std::string(c.label) + ", " + command);
      fs::create_directories(dir_ / "chosen");
      testing::WriteFile(dir_ / "chosen/file.Tv2", "chosen");
      testing::WriteFile(dir_ / "result", "keep me");
      c.vanish(dir_ / "chosen/file.Tv2");
      const testing::DirectorySnapshot before = Contents(dir_);
      const Result r =
          Cli(dir_, {command, "-f", "-l", lexicon_, "-o", "result", "chosen/file.Tv2"}, "apple");
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, std::string("torvek-cli: Unable to open file \"chosen/file.Tv2\": ") +
                           c.reason + "\n");
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(Contents(dir_), before);
      fs::remove_all(dir_ / "chosen");
    }
  }
}

TEST_F(CliFaults, ALexiconThatAnotherProcessWritesGivesTheBusyErrorAndChangesNothing) {
  testing::WriteFile(dir_ / "result", "keep me");
  testing::WriteFile(dir_ / "words.txt", "apple\n");
  const std::string busy =
      std::string("torvek-cli: The lexicon \"words.TLex\" cannot be read: TSQLite3Connection : ") +
      sqlite3_errstr(SQLITE_BUSY) + "\n";
  const std::vector<std::vector<std::string>> kCommands = {
      {"encrypt", "-f", "-l", "words.TLex", "-o", "result", "report.bin"},
      {"decrypt", "-f", "-l", "words.TLex", "-o", "result", "report.bin"},
      {"encrypt", "-l", "words.TLex", "-o", "-", "report.bin"},
      {"key", "-l", "words.TLex"},
      {"lexicon", "info", "words.TLex"},
      {"lexicon", "check", "words.TLex"},
  };
  const testing::DirectorySnapshot before = Contents(dir_);
  for (const auto& args : kCommands) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    const testing::ExclusiveLock lock(lexicon_);
    const Result r = Cli(dir_, args, "apple pie");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, busy);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Contents(dir_), before);
  }
}

// With too few descriptors every step that opens a file fails, and each says so; none blames
// the SQLite installation, which is not at fault.
TEST_F(CliFaults, TooFewDescriptorsAreNamedAsSuch) {
  bool library_failed = false;
  for (int limit = 4; limit <= 12; ++limit) {
    SCOPED_TRACE(limit);
    const pid_t pid = testing::StartCli(
        dir_, {"encrypt", "-q", "-f", "-l", "words.TLex", "report.bin"},
        testing::Launch{.phrase = "pie",
                        .err_path = dir_ / "err",
                        .wrapper = {"prlimit", "--nofile=" + std::to_string(limit), "--"}});
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    const std::string err = ReadFile(dir_ / "err");
    // Below some limit the dynamic loader itself fails, before any code of ours runs.
    if (err.find("error while loading shared libraries") != std::string::npos) continue;
    EXPECT_EQ(err.find("Check your installation"), std::string::npos) << err;
    if (testing::StatusOf(status) == 0) continue;
    EXPECT_NE(err.find("Too many open files"), std::string::npos) << err;
    library_failed = library_failed || err.find("Can not load SQLite") != std::string::npos;
  }
  EXPECT_TRUE(library_failed) << "no limit made the library's load fail";
}

}  // namespace
}  // namespace torvek
