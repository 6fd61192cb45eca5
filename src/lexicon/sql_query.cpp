// SPDX-License-Identifier: GPL-3.0-or-later
// Preparing, running and reading one statement.
#include "lexicon/sql_query.h"

#include <climits>
#include <string_view>

#include "lexicon/database_error.h"
#include "lexicon/utf16_text.h"

namespace torvek {

// The old statement is closed first, so no row of the earlier query can be read once the text has
// changed; the new text is prepared only by Open.
void SqlQuery::SetSql(SecretText sql) {
  Close();
  sql_ = std::move(sql);
}

void SqlQuery::Open() {
  Close();
  // Set before anything that can throw, so a failed opening leaves the query without a row.
  eof_ = true;
  connection_.Open();
  transaction_.StartIfInactive();
  const SqliteApi& api = EngineApi();
  sqlite3_stmt* statement = nullptr;
  // A text too long for the length argument is passed as zero-terminated instead.
  const int size = sql_.Size() <= INT_MAX ? static_cast<int>(sql_.Size()) : -1;
  const int prepared = api.prepare(connection_.Handle(), sql_.Data(), size, &statement, nullptr);
  statement_.reset(statement);
  if (prepared != SQLITE_OK) connection_.RaiseEngineError();
  // Text holding only blanks or comments prepares without error but yields no statement; the query
  // then stays at Eof.
  if (statement == nullptr) return;
  Step();
}

bool SqlQuery::Next() {
  // Never steps past the end: stepping a finished statement again could run it from the start.
  if (HasRow()) Step();
  return HasRow();
}

void SqlQuery::Step() {
  const SqliteApi& api = EngineApi();
  const int stepped = api.step(statement_.get());
  // Recorded before the error check, so HasRow is already false when an error is thrown.
  eof_ = stepped != SQLITE_ROW;
  if (stepped != SQLITE_ROW && stepped != SQLITE_DONE) {
    // The statement was prepared the legacy way: only a reset brings out the engine's own report.
    if (api.reset(statement_.get()) == SQLITE_TOOBIG) connection_.RaiseValueTooLarge();
    connection_.RaiseEngineError();
  }
}

std::string SqlQuery::FieldAsString() const {
  if (!HasRow()) return {};
  const SqliteApi& api = EngineApi();
  const unsigned char* text = api.column_text(statement_.get(), 0);
  if (text == nullptr) return {};
  // The length comes from the engine, so text with zero bytes inside is kept whole.
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<size_t>(api.column_bytes(statement_.get(), 0)));
}

int32_t SqlQuery::FieldAsInteger() const {
  if (!HasRow()) return 0;
  // Only the low 32 bits are kept: 4294967297 reads as 1.
  return static_cast<int32_t>(EngineApi().column_int64(statement_.get(), 0));
}

// The column's declared type goes before the value's own storage class. An expression such as
// count(*) has no declared type, so there the current value decides.
FieldKind SqlQuery::FirstFieldKind() const {
  const SqliteApi& api = EngineApi();
  const char* declared = api.column_decltype(statement_.get(), 0);
  if (declared != nullptr) {
    if (const auto kind = FieldKindOfTypeName(declared)) return *kind;
  }
  return FieldKindOfStorageClass(api.column_type(statement_.get(), 0));
}

void SqlQuery::AppendFieldAsBlob(ByteBuffer& out) const {
  if (!HasRow()) return;
  const FieldKind kind = FirstFieldKind();
  // Checked before the value is looked at, so even a NULL throws when its column is of another
  // kind.
  if (!IsBlobKind(kind)) throw EInvalidCast();
  const SqliteApi& api = EngineApi();
  sqlite3_stmt* statement = statement_.get();
  // The value is fetched before its length, as the engine's conversions require.
  const void* value = kind == FieldKind::kBlob
                          ? api.column_blob(statement, 0)
                          : static_cast<const void*>(api.column_text(statement, 0));
  const int size = api.column_bytes(statement, 0);
  if (value == nullptr || size <= 0) return;
  // The engine handed this text over as UTF-8, so size counts UTF-8 bytes.
  if (kind == FieldKind::kWideMemo) {
    AppendUtf16(std::string_view(static_cast<const char*>(value), static_cast<size_t>(size)), out);
  } else {
    out.Write(value, size);
  }
}

int SqlQuery::ColumnStorageClass(int column) const {
  return HasRow() ? EngineApi().column_type(statement_.get(), column) : SQLITE_NULL;
}

int64_t SqlQuery::ColumnInt64(int column) const {
  return HasRow() ? EngineApi().column_int64(statement_.get(), column) : 0;
}

// NULL and a zero-length value both give an empty span; ColumnStorageClass tells them apart. Ask
// for the class first, since fetching a number as bytes may convert it and leave its class
// undefined.
std::span<const uint8_t> SqlQuery::ColumnBytes(int column) const {
  if (!HasRow()) return {};
  const SqliteApi& api = EngineApi();
  // The value is fetched before its length, as the engine's conversions require.
  const void* value = api.column_blob(statement_.get(), column);
  const int size = api.column_bytes(statement_.get(), column);
  if (value == nullptr || size <= 0) return {};
  return {static_cast<const uint8_t*>(value), static_cast<size_t>(size)};
}

}  // namespace torvek
