// SPDX-License-Identifier: GPL-3.0-or-later
// Lexicon files written through SQLite, which only the tests link.
#include "lexicon_files.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <numeric>
#include <random>
#include <stdexcept>

namespace torvek::testing {

namespace {

// Builds small SQLite lexicon files and repeatable byte strings for the tests. MakeLexicon creates
// the tables and passes each row to Insert, while ExecuteSql alters a file that already exists.
// SQLite failures surface as std::runtime_error. Key tables and sample bytes depend on their
// seeds, so a test can rebuild the expected key instead of reading it back.
void Check(int status, sqlite3* db) {
  if (status != SQLITE_OK && status != SQLITE_DONE && status != SQLITE_ROW) {
    throw std::runtime_error(sqlite3_errmsg(db));
  }
}

// Texts fill the parameters from 1 on. Iteration and blob follow only when blob is non-null, so
// metadata rows pass 0 and nullptr.
void Insert(sqlite3* db, const char* sql, const std::vector<std::string>& texts, int iteration,
            const std::string* blob) {
  sqlite3_stmt* statement = nullptr;
  Check(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr), db);
  int column = 1;
  for (const std::string& text : texts) {
    sqlite3_bind_text(statement, column++, text.c_str(), static_cast<int>(text.size()),
                      SQLITE_TRANSIENT);
  }
  if (blob != nullptr) {
    sqlite3_bind_int(statement, column++, iteration);
    sqlite3_bind_blob(statement, column, blob->data(), static_cast<int>(blob->size()),
                      SQLITE_TRANSIENT);
  }
  const int status = sqlite3_step(statement);
  // Finalized before the status is checked, because Check may throw and would leave the statement
  // open.
  sqlite3_finalize(statement);
  Check(status, db);
}

}  // namespace

void MakeLexicon(const std::string& path, const LexiconContent& content) {
  // sqlite3_open would open an existing file, and CREATE TABLE would then fail on tables already
  // there.
  std::remove(path.c_str());
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
    // A failed open can still hand back a handle that has to be closed.
    sqlite3_close(db);
    throw std::runtime_error("cannot create " + path);
  }
  if (content.metadata) {
    Check(
        sqlite3_exec(db, "CREATE TABLE metadata(key TEXT, value TEXT);", nullptr, nullptr, nullptr),
        db);
    for (const auto& [key, value] : *content.metadata) {
      Insert(db, "INSERT INTO metadata VALUES(?, ?)", {key, value}, 0, nullptr);
    }
  }
  if (content.chunks) {
    Check(sqlite3_exec(db, "CREATE TABLE chunks(word TEXT, iteration INTEGER, data BLOB);", nullptr,
                       nullptr, nullptr),
          db);
    for (const LexiconContent::Chunk& chunk : *content.chunks) {
      Insert(db, "INSERT INTO chunks VALUES(?, ?, ?)", {chunk.word}, chunk.iteration, &chunk.data);
    }
  }
  sqlite3_close(db);
}

void ExecuteSql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  // Without SQLITE_OPEN_CREATE a missing file is an error, not a new empty database.
  const int opened = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  const int status =
      opened == SQLITE_OK ? sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) : opened;
  // Copied before the close, since the message belongs to the connection.
  const std::string error = sqlite3_errmsg(db);
  sqlite3_close(db);
  if (status != SQLITE_OK) {
    throw std::runtime_error(path + ": " + error);
  }
}

std::string PermutationTable(unsigned seed) {
  std::string table(256, '\0');
  // The 256 increments wrap through char, so each byte value occurs exactly once.
  std::iota(table.begin(), table.end(), '\0');
  std::shuffle(table.begin(), table.end(), std::mt19937(seed));
  return table;
}

LexiconContent UsableLexicon(const std::string& title) {
  return {std::vector<std::pair<std::string, std::string>>{
              {"Title", title}, {"Author", "Author"}, {"Notes", "Notes"}},
          std::vector<LexiconContent::Chunk>{
              {"alpha", 1, PermutationTable(1) + PermutationTable(2)},
              {"beta", 1, PermutationTable(3) + PermutationTable(4) + PermutationTable(5)}}};
}

std::string SampleBytes(size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) {
    const size_t record = i / 16;
    const size_t field = i % 16;
    if (field < 4) {
      // The record number, low byte first: record 258 starts 2, 1, 0, 0. Fields 4 to 7 stay zero.
      bytes[i] = static_cast<char>(record >> (8 * field));
    } else if (field >= 8) {
      // Keeps the low byte: seed 1, record 1, field 8 gives 9 + 248 = 257, stored as 1.
      bytes[i] = static_cast<char>(record * (2 * seed + 7) + field * 31);
    }
  }
  return bytes;
}

// A file that cannot be opened gives an empty string, not an error.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace torvek::testing
