// SPDX-License-Identifier: GPL-3.0-or-later
// A library that exports every reading entry point of the engine but none of the binding ones,
// standing for a build that cannot write. Each one fails if called, which no writer may do.
extern "C" {
int sqlite3_open_v2() { return 1; }
int sqlite3_close() { return 1; }
int sqlite3_exec() { return 1; }
void sqlite3_free() {}
int sqlite3_prepare() { return 1; }
int sqlite3_step() { return 1; }
int sqlite3_reset() { return 1; }
int sqlite3_finalize() { return 1; }
const char* sqlite3_column_decltype() { return nullptr; }
int sqlite3_column_type() { return 5; }
long long sqlite3_column_int64() { return 0; }
const unsigned char* sqlite3_column_text() { return nullptr; }
const void* sqlite3_column_blob() { return nullptr; }
int sqlite3_column_bytes() { return 0; }
const char* sqlite3_errmsg() { return "read-only engine called"; }
int sqlite3_extended_errcode() { return 1; }
int sqlite3_limit() { return -1; }
}
