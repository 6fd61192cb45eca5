// SPDX-License-Identifier: GPL-3.0-or-later
// A library that exports one engine entry point only, standing for an incomplete SQLite build.
extern "C" const char* sqlite3_errmsg(void*) { return "partial engine"; }
