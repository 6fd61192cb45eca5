// SPDX-License-Identifier: GPL-3.0-or-later
// Beginning and rolling back the read transaction.
#include "lexicon/sql_transaction.h"

namespace torvek {

SqlTransaction::~SqlTransaction() {
  if (!active_ || !connection_.Connected()) return;
  // A failed rollback loses nothing, since nothing was written, and the connection's close that
  // follows ends the transaction anyway; a destructor must not throw.
  try {
    connection_.ExecuteDirect("ROLLBACK");
  } catch (...) {
  }
}

void SqlTransaction::StartIfInactive() {
  if (active_) return;
  connection_.ExecuteDirect("BEGIN");
  active_ = true;
}

}  // namespace torvek
