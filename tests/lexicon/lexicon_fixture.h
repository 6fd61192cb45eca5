// SPDX-License-Identifier: GPL-3.0-or-later
// Temporary directories, lexicon files made with SQLite, and checks that files stay untouched.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "error_message.h"
#include "temp_dir.h"

namespace torvek::testing {

// Runs the statements against the database at the path, creating it when missing.
void ExecuteSql(const std::string& database_path, const std::string& sql);
void WriteFile(const std::string& path, std::string_view contents);

// Every entry under a directory with the contents of its files, to show nothing changed.
using DirectorySnapshot = std::map<std::string, std::string>;
DirectorySnapshot Snapshot(const std::string& directory);

// Another process holding a write transaction (BEGIN EXCLUSIVE) on the database for the life of
// the object. The holder gives up after a minute of its own accord, so that a reader that waited
// for the lock instead of failing shows as a wrong result, not as a hung test.
class ExclusiveLock {
 public:
  explicit ExclusiveLock(const std::string& database_path);
  ~ExclusiveLock();
  ExclusiveLock(const ExclusiveLock&) = delete;
  ExclusiveLock& operator=(const ExclusiveLock&) = delete;

 private:
  int child_ = -1;
  int release_fd_ = -1;
};

// Works in another directory for the life of the object.
class CurrentDirectory {
 public:
  explicit CurrentDirectory(const std::string& directory);
  ~CurrentDirectory();
  CurrentDirectory(const CurrentDirectory&) = delete;
  CurrentDirectory& operator=(const CurrentDirectory&) = delete;

 private:
  std::string previous_;
};

// Every test leaves the engine library unloaded, so that the next one starts from scratch.
class EngineTest : public ::testing::Test {
 protected:
  void TearDown() override;
};

// The table texts of the lexicon format.
inline constexpr const char* kMetadataTable = "CREATE TABLE metadata(key TEXT, value TEXT);";
inline constexpr const char* kChunksTable =
    "CREATE TABLE chunks(word TEXT, iteration INTEGER, data BLOB);";

// Lexicon files made from SQL, each under a new name in the test's own directory.
class LexiconFileTest : public EngineTest {
 protected:
  std::string Make(const std::string& sql);

  TempDir temp_;
  int made_ = 0;
};

}  // namespace torvek::testing
