// SPDX-License-Identifier: GPL-3.0-or-later
// A connection to one database file through the run-time loaded engine: read-only for every
// reader, read-write only for the tool that writes a new lexicon.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lexicon/database_error.h"
#include "lexicon/engine_library.h"
#include "lexicon/sqlite_api.h"

namespace torvek {

// The largest text or blob the engine hands us from a lexicon. Key material comes in 256-byte
// tables and a chunk made by torvek-cli holds at most 1000 of them (256,000 bytes); 16 MiB is far
// beyond any chunk worth having.
inline constexpr int kMaxLexiconValueBytes = 16 << 20;

// A text of ours about the database in the frame of the engine's own errors:
// "TSQLite3Connection : TEXT".
EDatabaseError FramedError(std::string_view text);

class SqliteConnection {
 public:
  SqliteConnection() = default;
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  void SetDatabaseName(std::string database_name) { database_name_ = std::move(database_name); }
  const std::string& DatabaseName() const { return database_name_; }

  // Takes a reference on the engine library and opens the file read-only, so a missing file is an
  // error and never created. On failure nothing stays held and the connection is not open.
  void Open();
  // Opens an existing file read-write, for the lexicon create tool alone, which made that file
  // itself a moment before; also needs the engine's bind entry points.
  void OpenForWriting();
  // Closes the database, then gives the library reference back.
  void Close();
  bool Connected() const { return db_ != nullptr; }

  // Runs a statement that gives no rows, such as BEGIN.
  void ExecuteDirect(const char* sql);
  sqlite3* Handle() const { return db_.get(); }
  // Raises the engine's latest error text in the connection's message frame, as an EEngineError
  // with its codes; an unfinished change that a read-only connection may not roll back is
  // explained instead.
  [[noreturn]] void RaiseEngineError() const;
  // Raises the refusal of a value above kMaxLexiconValueBytes, naming the file.
  [[noreturn]] void RaiseValueTooLarge() const;

 private:
  struct DatabaseCloser {
    void operator()(sqlite3* db) const;
  };
  // The system's error number of the engine's latest failed system call; 0 when none is known.
  int SystemError() const;
  void OpenWithFlags(int flags);
  void OpenDatabase(int flags);

  std::string database_name_;
  // Declared before the handle, so that the database is closed before the library may unload.
  std::optional<EngineLibraryReference> library_;
  std::unique_ptr<sqlite3, DatabaseCloser> db_;
};

// A prepared statement, finalized when the handle goes away; it must go before its connection.
struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const;
};
using StatementHandle = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

}  // namespace torvek
