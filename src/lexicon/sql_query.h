// SPDX-License-Identifier: GPL-3.0-or-later
// One statement at a time on a connection, read from the columns of its current row.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "base/byte_buffer.h"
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
  // Moves to the next row; false, and Eof, once there is none.
  bool Next();
  void Close() { statement_.reset(); }

  // The first column of the current row. NULL reads as empty text or 0.
  std::string FieldAsString() const;
  int32_t FieldAsInteger() const;
  FieldKind FirstFieldKind() const;
  // Writes the value at the buffer's position; throws EInvalidCast unless the kind is a blob kind.
  void AppendFieldAsBlob(ByteBuffer& out) const;

  // Any column of the current row, numbered from 0, as the engine stores or converts it. The bytes
  // are valid until the query moves or closes; a number gives its text, NULL gives none.
  int ColumnStorageClass(int column) const;
  int64_t ColumnInt64(int column) const;
  std::span<const uint8_t> ColumnBytes(int column) const;

 private:
  void Step();
  bool HasRow() const { return statement_ != nullptr && !eof_; }

  SqliteConnection& connection_;
  SqlTransaction& transaction_;
  SecretText sql_;
  StatementHandle statement_;
  bool eof_ = true;
};

}  // namespace torvek
