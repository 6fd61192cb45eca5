// SPDX-License-Identifier: GPL-3.0-or-later
// -r: the files under directories, each with its output beside it, under the promises that hold
// for each input given by name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "cli_runner.h"

namespace torvek {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::Result;

class CliTree : public testing::CliTest {
 protected:
  // Runs as the user nobody when the tests run as root, so that a file without read permission
  // cannot be read.
  Result Run(std::vector<std::string> args) {
    const pid_t pid = testing::StartCli(
        dir_, std::move(args),
        testing::Launch{.phrase = "pie", .err_path = dir_ / "err", .wrapper = wrapper_});
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    return {testing::StatusOf(status), "", ReadFile(dir_ / "err")};
  }
  std::vector<std::string> wrapper_;
};

// Every regular file under the tree and no other; links inside are not followed, special files
// and names of encrypted files are passed over, each told; an output that exists is kept without
// -f; a file that cannot be read fails alone; one phrase serves all, and the summary counts them.
TEST_F(CliTree, EveryRegularFileUnderTheTreeAndNothingElse) {
  const std::string tree = dir_ / "tree";
  fs::create_directories(tree + "/sub/deeper");
  testing::WriteFile(tree + "/a.txt", "the first file\n");
  testing::WriteFile(tree + "/sub/b.txt", "the second file\n");
  testing::WriteFile(tree + "/sub/deeper/c.bin", std::string(300, '\x07'));
  testing::WriteFile(tree + "/sub/b.txt.Tv2", "an output already there");
  testing::WriteFile(tree + "/old.Tv2", "named as encrypted");
  testing::WriteFile(tree + "/locked.txt", "nobody may read this");
  fs::create_symlink("../a.txt", tree + "/sub/link.txt");
  fs::create_symlink("sub", tree + "/dirlink");
  ASSERT_EQ(::mkfifo((tree + "/fifo").c_str(), 0666), 0);
  const bool unreadable_case = ::geteuid() != 0 || testing::AsNobody(dir_, lexicon_);
  if (::geteuid() == 0 && unreadable_case) {
    wrapper_ = testing::kAsNobody;
    for (const auto& entry : fs::recursive_directory_iterator(tree)) {
      if (!entry.is_symlink()) ::chmod(entry.path().c_str(), entry.is_directory() ? 0777 : 0666);
    }
    ::chmod(tree.c_str(), 0777);
  }
  ::chmod((tree + "/locked.txt").c_str(), 0);

  if (!wrapper_.empty()) {
    ASSERT_EQ(::chown((tree + "/sub/b.txt.Tv2").c_str(), 65534, 65534), 0);
  }

  const auto link = [](const char* path) {
    return "torvek-cli: \"" + std::string(path) +
           "\" is a symbolic link, which -r does not follow; skipped.\n";
  };
  const auto encrypted = [](const char* path) {
    return "torvek-cli: \"" + std::string(path) + "\" is named as encrypted already; skipped.\n";
  };
  const std::string fifo = "torvek-cli: \"tree/fifo\" is not a regular file; skipped.\n";
  const std::string unreadable =
      unreadable_case ? "torvek-cli: Unable to open file \"tree/locked.txt\": Permission denied\n"
                      : "";
  // With -q only the failures are told.
  const Result first = Run({"encrypt", "-r", "-q", "-l", "words.TLex", "tree"});
  EXPECT_EQ(first.status, 1);
  EXPECT_EQ(first.err,
            unreadable + "torvek-cli: \"tree/sub/b.txt.Tv2\" exists; use -f to replace it.\n");
  EXPECT_EQ(ReadFile(tree + "/a.txt.Tv2"), Expected("pie", 0, 0, true, "the first file\n"));
  EXPECT_EQ(ReadFile(tree + "/sub/deeper/c.bin.Tv2"),
            Expected("pie", 0, 0, true, std::string(300, '\x07')));
  EXPECT_EQ(ReadFile(tree + "/sub/b.txt.Tv2"), "an output already there");
  EXPECT_FALSE(fs::exists(tree + "/sub/link.txt.Tv2"));
  // Root that cannot run as nobody reads the locked file like any other.
  EXPECT_EQ(fs::exists(tree + "/locked.txt.Tv2"), !unreadable_case);
  EXPECT_FALSE(fs::exists(tree + "/old.Tv2.Tv2"));

  // Without -q, every file passed over is named, and the summary counts them; with -f, the
  // existing outputs are replaced, and the outputs of the first run are passed over as named
  // encrypted.
  const Result forced = Run({"encrypt", "-r", "-f", "-l", "words.TLex", "tree"});
  EXPECT_EQ(forced.status, unreadable_case ? 1 : 0);
  EXPECT_EQ(forced.err,
            encrypted("tree/a.txt.Tv2") + link("tree/dirlink") + fifo +
                (unreadable_case ? "" : encrypted("tree/locked.txt.Tv2")) +
                encrypted("tree/old.Tv2") + encrypted("tree/sub/b.txt.Tv2") +
                encrypted("tree/sub/deeper/c.bin.Tv2") + link("tree/sub/link.txt") + unreadable +
                (unreadable_case ? "torvek-cli: 3 files encrypted, 1 failed, 7 skipped.\n"
                                 : "torvek-cli: 4 files encrypted, 0 failed, 8 skipped.\n"));
  EXPECT_EQ(ReadFile(tree + "/sub/b.txt.Tv2"), Expected("pie", 0, 0, true, "the second file\n"));

  // Decrypting takes the files that end in .Tv2, and nothing else, into copies of their own.
  fs::create_directory(dir_ / "copy");
  for (const char* name : {"a.txt.Tv2", "sub/b.txt.Tv2", "sub/deeper/c.bin.Tv2"}) {
    const fs::path copy = dir_.Path() / "copy" / name;
    fs::create_directories(copy.parent_path());
    fs::copy_file(tree + "/" + name, copy);
  }
  if (!wrapper_.empty()) {
    for (const auto& entry : fs::recursive_directory_iterator(dir_ / "copy")) {
      ::chmod(entry.path().c_str(), entry.is_directory() ? 0777 : 0666);
    }
    ::chmod((dir_ / "copy").c_str(), 0777);
  }
  const Result decrypted = Run({"decrypt", "-r", "-l", "words.TLex", "copy"});
  EXPECT_EQ(decrypted.status, 0) << decrypted.err;
  EXPECT_EQ(decrypted.err, "torvek-cli: 3 files decrypted, 0 failed, 0 skipped.\n");
  EXPECT_EQ(ReadFile(dir_ / "copy/a.txt"), "the first file\n");
  EXPECT_EQ(ReadFile(dir_ / "copy/sub/b.txt"), "the second file\n");
  EXPECT_EQ(ReadFile(dir_ / "copy/sub/deeper/c.bin"), std::string(300, '\x07'));
}

// A directory without -r is refused as before, and -o cannot name the outputs of -r; a tree with
// nothing to do is no failure.
TEST_F(CliTree, DirectoriesNeedRAndGiveTheirOwnNames) {
  fs::create_directory(dir_ / "empty");
  const Result plain = Run({"encrypt", "-q", "-l", "words.TLex", "empty"});
  EXPECT_EQ(plain.status, 1);
  EXPECT_NE(plain.err.find("\"empty\""), std::string::npos) << plain.err;
  const Result named = Run({"encrypt", "-r", "-l", "words.TLex", "-o", "x", "empty"});
  EXPECT_EQ(named.status, 2);
  EXPECT_EQ(named.err,
            "torvek-cli: -o cannot name the outputs of -r; each file's goes beside it\n"
            "Try 'torvek-cli --help' for more information.\n");
  const Result nothing = Run({"decrypt", "-r", "-l", "words.TLex", "empty"});
  EXPECT_EQ(nothing.status, 0);
  EXPECT_EQ(nothing.err, "torvek-cli: 0 files decrypted, 0 failed, 0 skipped.\n");
}

}  // namespace
}  // namespace torvek
