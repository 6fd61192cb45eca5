// One statement at a time on a connection, read from the first column of its current row.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "cipher/byte_buffer.h"
#include "lexicon/field_kind.h"
#include "lexicon/secret_text.h"
#include "lexicon/sql_transaction.h"
#include "lexicon/sqlite_api.h"
#include "lexicon/sqlite_connection.h"

namespace torvek {

class SqlQuery {
 public:
  SqlQuery(SqliteConnection& connection, SqlTransaction& transaction)
      : connection_(connection), transaction_(transaction) {}
  SqlQuery(const SqlQuery&) = delete;
  SqlQuery& operator=(const SqlQuery&) = delete;

  // The statement text may hold words of the phrase, so it is kept as secret text.
  void SetSql(SecretText sql);
  // Starts the transaction when needed, prepares the statement afresh and moves to the first row.
  void Open();
  // True right after opening exactly when the result has no row.
  bool Eof() const { return eof_; }
  void Close() { statement_.reset(); }

  // The first column of the current row. NULL reads as empty text or 0.
  std::string FieldAsString() const;
  int32_t FieldAsInteger() const;
  FieldKind FirstFieldKind() const;
  // Writes the value at the buffer's position; throws EInvalidCast unless the kind is a blob kind.
  void AppendFieldAsBlob(ByteBuffer& out) const;

 private:
  struct StatementFinalizer {
    void operator()(Sqlite3Stmt* statement) const;
  };
  bool HasRow() const { return statement_ != nullptr && !eof_; }

  SqliteConnection& connection_;
  SqlTransaction& transaction_;
  SecretText sql_;
  std::unique_ptr<Sqlite3Stmt, StatementFinalizer> statement_;
  bool eof_ = true;
};

}  // namespace torvek
