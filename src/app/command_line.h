// SPDX-License-Identifier: GPL-3.0-or-later
// The window program's own command line: --help and --version, answered on the terminal before
// any window, and the files to open once the window runs.
#pragma once

#include <string>
#include <vector>

namespace torvek {

struct WindowCommandLine {
  enum class Action { kRun, kHelp, kVersion, kWrongUsage };
  Action action = Action::kRun;
  std::vector<std::string> files;  // kRun: in the order given
  std::string problem;             // kWrongUsage: what is wrong, for "torvek: PROBLEM"
};

// Reads the arguments that the toolkit left (its own options, such as --display, are taken
// first). Options and files may come in any order; "--" ends the options. --help and --version win
// over everything else given with them.
WindowCommandLine ParseWindowCommandLine(const std::vector<std::string>& args);

// The text of --help, at most 80 columns wide.
std::string WindowUsage();

}  // namespace torvek
