// The program's start-up up to its event loop, shared by the window program and the bench driver
// that times runs in the real window.
#pragma once

namespace torvek {

// Starts the toolkit, makes the application's start-up settings in their fixed order, initialises
// it and creates the main window TForm1, whose creation handler then runs. Throws Exception only
// for a broken build (the window's description is compiled in).
void StartUp(int& argc, char**& argv);

}  // namespace torvek
