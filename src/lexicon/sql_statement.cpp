// SPDX-License-Identifier: GPL-3.0-or-later
// Preparing, binding and running one writing statement.
#include "lexicon/sql_statement.h"

#include <climits>

#include "lexicon/database_error.h"

namespace torvek {
namespace {

int ByteCount(size_t size) {
  if (size > INT_MAX) throw EDatabaseError("A value is too large for the database engine.");
  return static_cast<int>(size);
}

}  // namespace

SqlStatement::SqlStatement(SqliteConnection& connection, std::string_view sql)
    : connection_(connection) {
  sqlite3_stmt* statement = nullptr;
  const int prepared = EngineApi().prepare(connection_.Handle(), sql.data(), ByteCount(sql.size()),
                                           &statement, nullptr);
  statement_.reset(statement);
  if (prepared != SQLITE_OK || statement == nullptr) connection_.RaiseEngineError();
}

void SqlStatement::BindText(int index, std::string_view text) {
  // An empty view may have no data; the engine reads a null pointer as NULL, not as empty text.
  Check(EngineApi().bind_text(statement_.get(), index, text.empty() ? "" : text.data(),
                              ByteCount(text.size()), SQLITE_STATIC));
}

void SqlStatement::BindInt64(int index, int64_t value) {
  Check(EngineApi().bind_int64(statement_.get(), index, value));
}

void SqlStatement::BindBlob(int index, std::span<const uint8_t> bytes) {
  static constexpr uint8_t kNoBytes = 0;
  Check(EngineApi().bind_blob(statement_.get(), index, bytes.empty() ? &kNoBytes : bytes.data(),
                              ByteCount(bytes.size()), SQLITE_STATIC));
}

void SqlStatement::Run() {
  const SqliteApi& api = EngineApi();
  const int stepped = api.step(statement_.get());
  // The statement was prepared the legacy way: the reset gives the engine's own result code.
  const int reset = api.reset(statement_.get());
  if (stepped != SQLITE_DONE && stepped != SQLITE_ROW) connection_.RaiseEngineError();
  Check(reset);
}

void SqlStatement::Check(int result) const {
  if (result != SQLITE_OK) connection_.RaiseEngineError();
}

}  // namespace torvek
