// SPDX-License-Identifier: GPL-3.0-or-later
// Opening, using and closing one database connection.
#include "lexicon/sqlite_connection.h"

#include <fstream>
#include <string_view>

#include "lexicon/database_error.h"
#include "lexicon/lexicon_file.h"

namespace torvek {
namespace {

constexpr const char* kConnectionClassName = "TSQLite3Connection";

std::string FramedText(std::string_view text) {
  const std::string owned(text);
  return Format("%s : %s", kConnectionClassName, owned.c_str());
}

// The path as one word of a shell command that can be pasted as it stands.
std::string ShellWord(const std::string& path) {
  constexpr std::string_view kPlain =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-+=.,:/@%";
  if (!path.empty() && path.find_first_not_of(kPlain) == std::string::npos) return path;
  std::string word = "'";
  for (const char c : path) {
    if (c == '\'') {
      word += "'\\''";
    } else {
      word += c;
    }
  }
  return word + "'";
}

// A rollback journal left by a writer that stopped mid-change: the engine would roll the change
// back before reading, which a read-only connection may not do, and its own words ("attempt to
// write a readonly database") send the user looking for a permission problem. Removing the
// journal is no way out: it holds the pages as they were before the change, so without it the
// file keeps whatever part of the change reached it.
EEngineError HotJournalError(const std::string& path, int code) {
  return EEngineError(
      FramedText(Format(
          "the lexicon \"%s\" holds an unfinished change, left by a program that stopped while "
          "writing it; its journal \"%s-journal\" can undo the change, but only a program that "
          "may write the lexicon can do that. Open it once with one, such as sqlite3 %s "
          "'PRAGMA integrity_check', which rolls the change back. Do not remove the journal "
          "instead: the lexicon would keep whatever part of the change had reached it, and "
          "could be damaged.",
          path.c_str(), path.c_str(), ShellWord(path).c_str())),
      code, 0);
}

// A database in write-ahead-log mode cannot be read through a read-only open without the engine
// creating its -wal and -shm files beside it, and leaving them there. The header says so: byte 19
// (the read version) is 2.
bool UsesWriteAheadLog(const std::string& path) {
  constexpr std::string_view kMagic{"SQLite format 3\0", 16};
  std::ifstream file(path, std::ios::binary);
  char header[20];
  if (!file.read(header, sizeof header)) return false;
  return std::string_view(header, kMagic.size()) == kMagic && header[19] == 2;
}

}  // namespace

EDatabaseError FramedError(std::string_view text) { return EDatabaseError(FramedText(text)); }

void SqliteConnection::DatabaseCloser::operator()(sqlite3* db) const {
  const SqliteApi& api = EngineApi();
  if (api.close != nullptr) api.close(db);
}

void StatementFinalizer::operator()(sqlite3_stmt* statement) const {
  const SqliteApi& api = EngineApi();
  if (api.finalize != nullptr) api.finalize(statement);
}

void SqliteConnection::Open() { OpenWithFlags(SQLITE_OPEN_READONLY); }

void SqliteConnection::OpenForWriting() { OpenWithFlags(SQLITE_OPEN_READWRITE); }

void SqliteConnection::OpenWithFlags(int flags) {
  if (Connected()) return;
  // An empty name would make the engine open a private temporary database.
  if (database_name_.empty()) {
    throw EDatabaseError("Database connect string (DatabaseName) not filled in!");
  }
  library_.emplace();
  try {
    OpenDatabase(flags);
  } catch (...) {
    Close();
    throw;
  }
}

void SqliteConnection::OpenDatabase(int flags) {
  const bool writes = flags != SQLITE_OPEN_READONLY;
  std::string_view missing = MissingEngineEntryPoint();
  if (missing.empty() && writes) missing = MissingEngineWriteEntryPoint();
  if (!missing.empty()) {
    throw EInOutError(Format("SQLite client library \"%s\" lacks the function %s.",
                             LoadedLibraryName().c_str(), std::string(missing).c_str()));
  }
  // The engine's open would wait for ever on a FIFO and misreport other kinds of file.
  if (const std::string problem = LexiconKindProblem(database_name_); !problem.empty()) {
    throw FramedError(
        Format("unable to open database file \"%s\": %s", database_name_.c_str(), problem.c_str()));
  }
  sqlite3* db = nullptr;
  const int result =
      EngineApi().open_v2(EngineFileName(database_name_).c_str(), &db, flags, nullptr);
  db_.reset(db);
  if (result != SQLITE_OK) RaiseEngineError();
  // A lexicon is outside input: a value above the limit is refused by the engine before it takes
  // memory for it, so a hostile chunk of a gigabyte costs nothing.
  EngineApi().limit(db, SQLITE_LIMIT_LENGTH, kMaxLexiconValueBytes);
  if (!writes && UsesWriteAheadLog(database_name_)) {
    throw FramedError(
        "database is in WAL journal mode, which cannot be read without creating files beside it; "
        "convert it with PRAGMA journal_mode=DELETE");
  }
}

void SqliteConnection::Close() {
  db_.reset();
  library_.reset();
}

void SqliteConnection::ExecuteDirect(const char* sql) {
  const SqliteApi& api = EngineApi();
  char* error_text = nullptr;
  if (api.exec(db_.get(), sql, nullptr, nullptr, &error_text) == SQLITE_OK) return;
  const std::string text = error_text != nullptr ? error_text : "";
  api.free(error_text);
  const int code = api.extended_errcode(db_.get());
  if (text.empty() || code == SQLITE_READONLY_ROLLBACK) RaiseEngineError();
  throw EEngineError(FramedText(text), code, SystemError());
}

void SqliteConnection::RaiseValueTooLarge() const {
  throw EDatabaseError(
      Format("The lexicon \"%s\" holds a value of more than %d MiB, far more than "
             "any key material needs; it is not read.",
             database_name_.c_str(), kMaxLexiconValueBytes >> 20));
}

int SqliteConnection::SystemError() const {
  // Only writing needs it, so a library without it still serves every reader.
  const SqliteApi& api = EngineApi();
  return api.system_errno != nullptr && db_ != nullptr ? api.system_errno(db_.get()) : 0;
}

void SqliteConnection::RaiseEngineError() const {
  const SqliteApi& api = EngineApi();
  // With no handle at all the engine still gives a code and a text (its out-of-memory report).
  const int code = api.extended_errcode(db_.get());
  if (code == SQLITE_READONLY_ROLLBACK) throw HotJournalError(database_name_, code);
  throw EEngineError(FramedText(api.errmsg(db_.get())), code, SystemError());
}

}  // namespace torvek
