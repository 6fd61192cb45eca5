// SPDX-License-Identifier: GPL-3.0-or-later
// The program's start-up up to its event loop, shared by the window program and the bench driver
// that times runs in the real window.
#pragma once

#include <string>
#include <vector>

namespace torvek {

// Starts the toolkit, makes the application's start-up settings in their fixed order, initialises
// it and creates the main window TForm1, whose creation handler then runs. Throws Exception only
// for a broken build (the window's description is compiled in).
void StartUp(int& argc, char**& argv);

// Files named on the command line (as a file manager passes them), taken by the main window once
// its event loop runs, so that the window is on the screen before any dialog about them. No file
// changes nothing.
void OpenFilesOnceRunning(std::vector<std::string> files);

}  // namespace torvek
