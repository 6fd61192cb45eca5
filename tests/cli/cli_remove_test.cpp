// SPDX-License-Identifier: GPL-3.0-or-later
// --remove: a source goes only once its output is on disk and turns back into it byte for byte;
// on every failure, and whenever that cannot be shown, it stays.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "cli_runner.h"

namespace torvek {
namespace {

namespace fs = std::filesystem;
using testing::Cli;
using testing::ReadFile;
using testing::Result;

class CliRemove : public testing::CliTest {};

std::string NoisyBytes(size_t size) {
  std::mt19937_64 random(3);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random());
  return bytes;
}

// Encrypting and decrypting, each source is removed once its output holds it; the outputs are as
// without --remove.
TEST_F(CliRemove, ASourceGoesOnceItsOutputTurnsBackIntoIt) {
  const std::string plain = ReadFile(source_);
  const Result sealed =
      Cli(dir_, {"encrypt", "-q", "--remove", "-l", "words.TLex", "report.bin"}, "pie");
  EXPECT_EQ(sealed.status, 0) << sealed.err;
  EXPECT_EQ(sealed.err, "");
  EXPECT_FALSE(fs::exists(source_));
  EXPECT_EQ(ReadFile(dir_ / "report.bin.Tv2"), Expected("pie", 0, 0, true, plain));
  const Result opened =
      Cli(dir_, {"decrypt", "-q", "--remove", "-l", "words.TLex", "report.bin.Tv2"}, "pie");
  EXPECT_EQ(opened.status, 0) << opened.err;
  EXPECT_FALSE(fs::exists(dir_ / "report.bin.Tv2"));
  EXPECT_EQ(ReadFile(source_), plain);
}

// Whatever keeps the proof from being made, or the run from succeeding, keeps the source as it
// was, told by name; the exit status is 1.
TEST_F(CliRemove, ASourceThatCannotBeShownToComeBackStays) {
  const std::string plain = ReadFile(source_);
  const std::string sealed = Expected("pie", 0, 0, true, plain);
  // A table that is no permutation loses bytes decrypting: encrypting them back is refused.
  testing::WriteFile(dir_ / "lossy.Tv2", sealed);
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string asan_options =
      std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
  struct Case {
    const char* what;
    std::vector<std::string> args;  // after the command word and -q --remove -l words.TLex
    const char* phrase;
    std::function<void()> make;  // in dir_, before the run
    std::string input;           // what must stay as it was
    std::vector<std::string> env;
    const char* says;  // the beginning of the message
  };
  const Case cases[] = {
      {"a second hard link",
       {"report.bin"},
       "pie",
       [&] { fs::create_hard_link(source_, dir_ / "other"); },
       "report.bin",
       {},
       "\"report.bin\" was kept: it has other hard links"},
      {"a name through a symbolic link",
       {"link"},
       "pie",
       [&] { fs::create_symlink("report.bin", dir_ / "link"); },
       "report.bin",
       {},
       "\"link\" was kept: it is named through a symbolic link"},
      {"a pseudo file, no file of its own",
       {"-o", "version.Tv2", "/proc/version"},
       "pie",
       [] {},
       "",
       {},
       "\"/proc/version\" was kept: it is not a regular file of its own"},
      {"a key that does not encrypt back, its result kept anyway",
       {"--keep-anyway", "lossy.Tv2"},
       "bent",
       [] {},
       "lossy.Tv2",
       {},
       "\"lossy.Tv2\" was kept: encrypting its output back does not give it byte for byte"},
      {"an output that exists, without -f",
       {"report.bin"},
       "pie",
       [&] { testing::WriteFile(dir_ / "report.bin.Tv2", "older"); },
       "report.bin",
       {},
       "\"report.bin.Tv2\" exists"},
      {"a wrong key's result",
       {"lossy.Tv2"},
       "apple",
       [] {},
       "lossy.Tv2",
       {},
       "\"lossy\" was not written"},
      {"a failing flush of the output",
       {"report.bin"},
       "pie",
       [] {},
       "report.bin",
       {std::string("LD_PRELOAD=") + TORVEK_WRITE_FAULTS_PRELOAD, "TORVEK_INJECT_FAULT=fsync:1:5",
        asan_options},
       "Unable to write \"report.bin.Tv2\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    const std::string before = c.input.empty() ? "" : ReadFile(dir_ / c.input);
    const bool decrypting = c.args.back().ends_with(".Tv2");
    std::vector<std::string> args = {decrypting ? "decrypt" : "encrypt", "-q", "--remove", "-l",
                                     "words.TLex"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = Cli(dir_, args, c.phrase, "", c.env);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(std::string("torvek-cli: ") + c.says), std::string::npos) << r.err;
    if (!c.input.empty()) {
      EXPECT_EQ(ReadFile(dir_ / c.input), before);
    }
    for (const char* made : {"other", "link", "version.Tv2", "report.bin.Tv2", "lossy"}) {
      fs::remove(dir_ / made);
    }
  }
  // Nothing to prove a result in: standard input and output, a descriptor's file.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"encrypt", "--remove", "-l", "words.TLex", "-"},
        std::vector<std::string>{"encrypt", "--remove", "-l", "words.TLex", "-o", "-",
                                 "report.bin"}}) {
    const Result usage = Cli(dir_, args, "pie", "input");
    EXPECT_EQ(usage.status, 2) << usage.err;
  }
  const Result descriptor = Cli(
      dir_, {"encrypt", "--remove", "-l", "words.TLex", "-o", "/dev/stdout", "report.bin"}, "pie");
  EXPECT_EQ(descriptor.status, 1);
  EXPECT_EQ(descriptor.err,
            "torvek-cli: --remove needs an output file of its own, not the descriptor "
            "\"/dev/stdout\".\n");
  EXPECT_EQ(ReadFile(source_), plain);
}

// A signal at any moment of the run, the proof or the removal leaves the source, or else its whole
// output: never neither.
TEST_F(CliRemove, ASignalAtAnyMomentLeavesTheSourceOrItsWholeOutput) {
  const std::string big = NoisyBytes(48 << 20);
  const std::string sealed = Expected("pie", 0, 0, true, big);
  for (const int delay_ms : {0, 5, 10, 20, 30, 40, 50, 60, 75, 90}) {
    SCOPED_TRACE(delay_ms);
    testing::WriteFile(dir_ / "big", big);
    fs::remove(dir_ / "big.Tv2");
    const pid_t pid =
        testing::StartCli(dir_, {"encrypt", "-q", "--remove", "-l", "words.TLex", "big"}, "pie");
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    const bool source = fs::exists(dir_ / "big");
    const bool output = fs::exists(dir_ / "big.Tv2");
    if (source) {
      EXPECT_TRUE(ReadFile(dir_ / "big") == big);
    }
    if (output) {
      EXPECT_TRUE(ReadFile(dir_ / "big.Tv2") == sealed);
    }
    EXPECT_TRUE(source || output);
    for (const auto& entry : fs::directory_iterator(dir_.Path())) {
      EXPECT_FALSE(entry.path().filename().string().starts_with(".torvek-temporary-"));
    }
  }
}

}  // namespace
}  // namespace torvek
