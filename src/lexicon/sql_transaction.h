// SPDX-License-Identifier: GPL-3.0-or-later
// The read transaction of a connection: begun by the first statement, rolled back when freed.
#pragma once

#include "lexicon/sqlite_connection.h"

namespace torvek {

class SqlTransaction {
 public:
  explicit SqlTransaction(SqliteConnection& connection) : connection_(connection) {}
  // Never committed: lexicons are only read.
  ~SqlTransaction();
  SqlTransaction(const SqlTransaction&) = delete;
  SqlTransaction& operator=(const SqlTransaction&) = delete;

  // Every statement of a reader sees the file as it was when this ran.
  void StartIfInactive();

 private:
  SqliteConnection& connection_;
  bool active_ = false;
};

}  // namespace torvek
