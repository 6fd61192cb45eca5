// The window program: start-up in its fixed order, then the event loop until the window closes.
#include <cstdio>

#include "EngineCode/EngineCode.h"
#include "widgets/application.h"

int main(int argc, char* argv[]) {
  using torvek::widgets::Application;
  try {
    torvek::widgets::StartToolkit(argc, argv);
    Application().SetRequireDerivedFormResource(true);
    Application().SetScaled(true);
    Application().SetMainFormOnTaskBar(true);
    Application().Initialize();
    Application().CreateForm<torvek::TForm1>();
    Application().Run();
  } catch (const torvek::Exception& error) {
    // Only a broken build gets here: the main window's description is compiled in.
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
