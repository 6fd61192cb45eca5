// The few SQLite entry points and constants our database layer calls, declared by us, since the
// engine is loaded at run time and its own header is not used.
#pragma once

#include <cstdint>

namespace torvek {

// Opaque engine objects; only pointers to them are ever handled.
struct Sqlite3;
struct Sqlite3Stmt;

// Result codes, open flags and storage classes of the engine's stable C interface.
inline constexpr int kSqliteOk = 0;
inline constexpr int kSqliteRow = 100;
inline constexpr int kSqliteDone = 101;
inline constexpr int kSqliteOpenReadOnly = 0x00000001;
inline constexpr int kSqliteOpenReadWrite = 0x00000002;
inline constexpr int kSqliteInteger = 1;
inline constexpr int kSqliteFloat = 2;
inline constexpr int kSqliteText = 3;
inline constexpr int kSqliteBlob = 4;
inline constexpr int kSqliteNull = 5;

// The engine's destructor argument of its bind calls; null (its "static") makes the engine use the
// caller's bytes in place until the statement is reset, so key material is not copied by the bind.
using SqliteDestructor = void (*)(void*);
inline constexpr SqliteDestructor kSqliteStatic = nullptr;

// Addresses looked up by name when the library is loaded; one the library lacks stays null.
struct SqliteApi {
  int (*open_v2)(const char* file_name, Sqlite3** db, int flags, const char* vfs) = nullptr;
  int (*close)(Sqlite3* db) = nullptr;
  int (*exec)(Sqlite3* db, const char* sql, int (*callback)(void*, int, char**, char**),
              void* argument, char** error_text) = nullptr;
  void (*free)(void* memory) = nullptr;
  int (*prepare)(Sqlite3* db, const char* sql, int sql_bytes, Sqlite3Stmt** statement,
                 const char** tail) = nullptr;
  int (*step)(Sqlite3Stmt* statement) = nullptr;
  int (*reset)(Sqlite3Stmt* statement) = nullptr;
  int (*finalize)(Sqlite3Stmt* statement) = nullptr;
  const char* (*column_decltype)(Sqlite3Stmt* statement, int column) = nullptr;
  int (*column_type)(Sqlite3Stmt* statement, int column) = nullptr;
  int64_t (*column_int64)(Sqlite3Stmt* statement, int column) = nullptr;
  const unsigned char* (*column_text)(Sqlite3Stmt* statement, int column) = nullptr;
  const void* (*column_blob)(Sqlite3Stmt* statement, int column) = nullptr;
  int (*column_bytes)(Sqlite3Stmt* statement, int column) = nullptr;
  const char* (*errmsg)(Sqlite3* db) = nullptr;
  // Only the lexicon create tool writes; readers never call these.
  int (*bind_blob)(Sqlite3Stmt* statement, int index, const void* value, int bytes,
                   SqliteDestructor destructor) = nullptr;
  int (*bind_text)(Sqlite3Stmt* statement, int index, const char* value, int bytes,
                   SqliteDestructor destructor) = nullptr;
  int (*bind_int64)(Sqlite3Stmt* statement, int index, int64_t value) = nullptr;
};

}  // namespace torvek
