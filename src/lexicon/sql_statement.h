// SPDX-License-Identifier: GPL-3.0-or-later
// A statement prepared once and run many times with bound parameters, for writing a new lexicon.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "lexicon/sqlite_connection.h"

namespace torvek {

// Values go in as bound parameters, never as statement text, so no title or word can change what
// the statement does. Parameters are numbered from 1.
class SqlStatement {
 public:
  // The connection must be open for writing and outlive the statement.
  SqlStatement(SqliteConnection& connection, std::string_view sql);
  SqlStatement(const SqlStatement&) = delete;
  SqlStatement& operator=(const SqlStatement&) = delete;

  void BindText(int index, std::string_view text);
  void BindInt64(int index, int64_t value);
  // The bytes are used in place, not copied: they must stay unchanged until Run returns.
  void BindBlob(int index, std::span<const uint8_t> bytes);
  // Runs the statement to its end and resets it for the next values.
  void Run();

 private:
  void Check(int result) const;

  SqliteConnection& connection_;
  StatementHandle statement_;
};

}  // namespace torvek
