// SPDX-License-Identifier: GPL-3.0-or-later
// The judge in two processes. The programs' requests are answered by a process forked from the
// judge once its databases are loaded and confined before it reads any request (confinement.h):
// a parser that a hostile result fools reaches nothing but its answer. The judge itself never
// reads a result; it gives the confined process what only files can tell, the types'
// descriptions that GIO reads a type at a time, and forks it anew when it ends.
#pragma once

#include "judge/rules/magic_cookie.h"

namespace torvek {

// Serves the programs' requests on standard input and output until they close them; `magic` is
// null when libmagic's database could not be loaded. Returns the status to exit with.
int ServeConfined(MagicCookie* magic);

}  // namespace torvek
