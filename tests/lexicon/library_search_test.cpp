// SPDX-License-Identifier: GPL-3.0-or-later
// Where the library search looks and what it takes.
#include "lexicon/library_search.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "lexicon_fixture.h"

namespace torvek {
namespace {

using testing::CurrentDirectory;
using testing::TempDir;

// Builds small directory trees and checks which path FindSqliteLib returns for them. Each row of
// kCases lists the entries to create and the result to expect; the table test gives every row its
// own SearchTree, calls Make for each entry, then compares Find with the expected path. A second
// test fills one directory with several matches, and the last compares SqliteLibDirs with a fixed
// list. Make has to run before Find, which searches what is on disk at that moment.
enum class Kind { kFile, kDirectory, kBrokenLink, kLinkToFile };

// Directory -1 is the working directory; 0 and 1 are the searched ones.
struct Entry {
  int directory;
  std::string name;
  Kind kind;
};

struct Case {
  const char* label;
  std::vector<Entry> entries;
  int expected_directory;  // -1: the bare name; -2: nothing found
  std::string expected_name;
};

// The rows pin a difference between the two places: in a searched directory even a directory
// called libsqlite3.so.d counts as a match, while in the working directory only the exact name
// libsqlite3.so does, and not when it is a directory.
const Case kCases[] = {
    {"second directory when the first is missing",
     {{1, "libsqlite3.so.0", Kind::kFile}},
     1,
     "libsqlite3.so.0"},
    {"first directory wins",
     {{0, "libsqlite3.so.0", Kind::kFile}, {1, "libsqlite3.so", Kind::kFile}},
     0,
     "libsqlite3.so.0"},
    {"names that do not match",
     {{0, "libsqlite3.a", Kind::kFile},
      {0, "libsqlite3-dev.txt", Kind::kFile},
      {0, "LIBSQLITE3.SO", Kind::kFile}},
     -2,
     ""},
    {"broken link passed over",
     {{0, "libsqlite3.so", Kind::kBrokenLink}, {0, "libsqlite3.so.0.8.6", Kind::kFile}},
     0,
     "libsqlite3.so.0.8.6"},
    {"only a broken link", {{0, "libsqlite3.so", Kind::kBrokenLink}}, -2, ""},
    {"link to a file", {{1, "libsqlite3.so", Kind::kLinkToFile}}, 1, "libsqlite3.so"},
    {"directory named like the library",
     {{0, "libsqlite3.so.d", Kind::kDirectory}},
     0,
     "libsqlite3.so.d"},
    {"bare name in the working directory",
     {{-1, "libsqlite3.so", Kind::kFile}},
     -1,
     "libsqlite3.so"},
    {"a match in a directory beats the working directory",
     {{-1, "libsqlite3.so", Kind::kFile}, {1, "libsqlite3.so.0", Kind::kFile}},
     1,
     "libsqlite3.so.0"},
    {"working directory entry that is a directory",
     {{-1, "libsqlite3.so", Kind::kDirectory}},
     -2,
     ""},
    {"working directory entry that is a broken link",
     {{-1, "libsqlite3.so", Kind::kBrokenLink}},
     -2,
     ""},
    {"working directory with a versioned name only",
     {{-1, "libsqlite3.so.0", Kind::kFile}},
     -2,
     ""},
};

void Link(const std::string& target, const std::string& path) {
  if (symlink(target.c_str(), path.c_str()) != 0) throw std::runtime_error("symlink failed");
}

// Searched directories and a working directory in a fresh temporary tree.
class SearchTree {
 public:
  std::string Directory(int index) const {
    return index < 0 ? temp_ / "cwd" : temp_ / ("dir" + std::to_string(index));
  }
  void Make(const Entry& entry) const {
    const std::string directory = Directory(entry.directory);
    // The result is ignored because a second entry for the same directory finds it already made. A
    // directory no entry mentions is never created, which is how the first row gets a missing
    // dir0.
    mkdir(directory.c_str(), 0755);
    const std::string path = directory + "/" + entry.name;
    switch (entry.kind) {
      case Kind::kFile:
        testing::WriteFile(path, "not really a library");
        break;
      case Kind::kDirectory:
        mkdir(path.c_str(), 0755);
        break;
      case Kind::kBrokenLink:
        // Nothing creates "gone", and symlink does not require its target to exist, so the link
        // dangles.
        Link(temp_ / "gone", path);
        break;
      case Kind::kLinkToFile:
        // The target lies in the root of the tree, outside the searched directories, so only the
        // link can match.
        testing::WriteFile(temp_ / "target", "target");
        Link(temp_ / "target", path);
        break;
    }
  }
  std::string Find() const {
    // Most rows put nothing in the working directory, so it may not exist yet.
    mkdir(Directory(-1).c_str(), 0755);
    const CurrentDirectory in_cwd(Directory(-1));
    // The views passed on point into these strings, which must therefore outlive the call.
    const std::vector<std::string> owned{Directory(0), Directory(1)};
    const std::vector<std::string_view> directories(owned.begin(), owned.end());
    return FindSqliteLib(directories);
  }

 private:
  TempDir temp_;
};

TEST(LibrarySearch, TakesTheFirstUsableMatchInDirectoryOrderThenTheBareName) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    const SearchTree tree;
    for (const Entry& entry : c.entries) tree.Make(entry);
    // Stays empty for -2, so a search without a match has to return an empty string.
    std::string expected;
    if (c.expected_directory == -1) expected = c.expected_name;
    if (c.expected_directory >= 0) {
      expected = tree.Directory(c.expected_directory) + "/" + c.expected_name;
    }
    EXPECT_EQ(tree.Find(), expected);
  }
}

TEST(LibrarySearch, SeveralMatchesGiveTheOneTheDirectoryYieldsFirst) {
  const SearchTree tree;
  for (const char* name : {"libsqlite3.so", "libsqlite3.so.0", "libsqlite3.so.0.8.6", "other"}) {
    tree.Make({0, name, Kind::kFile});
  }
  std::string first;
  // The order of readdir depends on the file system, so the test reads it here instead of assuming
  // one. The directory must not change between this scan and Find.
  DIR* directory = opendir(tree.Directory(0).c_str());
  ASSERT_NE(directory, nullptr);
  while (const dirent* entry = readdir(directory)) {
    if (std::string_view(entry->d_name).starts_with("libsqlite3.so")) {
      first = entry->d_name;
      break;
    }
  }
  closedir(directory);
  EXPECT_EQ(tree.Find(), tree.Directory(0) + "/" + first);
}

TEST(LibrarySearchDefaults, SearchesTheThreeSystemDirectoriesInOrder) {
  const std::vector<std::string_view> expected{"/usr/lib64", "/usr/lib", "/lib64"};
  EXPECT_EQ(std::vector<std::string_view>(SqliteLibDirs.begin(), SqliteLibDirs.end()), expected);
}

}  // namespace
}  // namespace torvek
