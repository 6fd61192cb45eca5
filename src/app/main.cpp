// The window program: start-up in its fixed order, then the event loop until the window closes.
#include <cstdio>

#include "EngineCode/start_up.h"
#include "base/exception.h"
#include "widgets/application.h"

int main(int argc, char* argv[]) {
  try {
    torvek::StartUp(argc, argv);
    torvek::widgets::Application().Run();
  } catch (const torvek::Exception& error) {
    // Only a broken build gets here: the main window's description is compiled in.
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
