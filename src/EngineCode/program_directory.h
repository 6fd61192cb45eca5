// SPDX-License-Identifier: GPL-3.0-or-later
// The directory of the running executable, where the open dialogs start.
#pragma once

#include <string>

namespace torvek {

// The directory part, up to and including the last "/" or "\", of the path that the system
// reports for the running executable through /proc/self/exe (absolute, links resolved); empty
// when it reports none.
std::string ProgramDirectory();

}  // namespace torvek
