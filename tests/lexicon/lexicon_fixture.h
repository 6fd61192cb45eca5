// SPDX-License-Identifier: GPL-3.0-or-later
// Temporary directories, lexicon files made with SQLite, and checks that files stay untouched.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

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
// The index that lexicon create makes; without one, lexicon check reports its absence.
inline constexpr const char* kChunksIndex =
    "CREATE INDEX chunks_word_iteration ON chunks(word, iteration);";

// The line lexicon check gives for a lexicon without an index whose first column is word.
inline constexpr const char* kNoWordIndexLine =
    "Table chunks has no index whose first column is word, so every key assembly reads the whole "
    "table for each word of the phrase (a 500-word phrase on a lexicon of 100,000 words took 3 "
    "to 4 minutes, against 0.04 s with the index); add one with: CREATE INDEX "
    "chunks_word_iteration ON chunks(word, iteration);";

// Leaves the database as a writer leaves it that is killed in the middle of a change: a hot
// journal beside it ("-journal"), which the next writer rolls back. The change is larger than the
// writer's page cache, so pages of it have already reached the file.
void LeaveHotJournal(const std::string& database_path);

// Whether the engine that the tests link offers the virtual table module.
bool EngineHasModule(const std::string& module);

// Lexicons whose metadata or chunks is, or is not, an ordinary table of stored rows, each with
// what the reader and lexicon check make of it. Every one holds the word "apple" with one chunk of
// one permutation table and the index of kChunksIndex where chunks is an ordinary table.
struct SchemaKindCase {
  const char* label;
  std::string sql;
  std::string module;                 // a virtual table module the case needs; empty for none
  std::string reader_error;           // empty when the lexicon is read as any other
  std::vector<std::string> problems;  // lexicon check's lines
};
std::vector<SchemaKindCase> SchemaKindCases();
// The cases whose module the engine offers; the others are named in *not_run with the reason.
std::vector<SchemaKindCase> RunnableSchemaKindCases(std::string* not_run);

// Lexicon files made from SQL, each under a new name in the test's own directory.
class LexiconFileTest : public EngineTest {
 protected:
  std::string Make(const std::string& sql);

  TempDir temp_;
  int made_ = 0;
};

}  // namespace torvek::testing
