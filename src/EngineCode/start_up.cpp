// Start-up settings and the creation of the main window.
#include "EngineCode/start_up.h"

#include "EngineCode/EngineCode.h"
#include "widgets/application.h"

namespace torvek {

void StartUp(int& argc, char**& argv) {
  using widgets::Application;
  widgets::StartToolkit(argc, argv);
  Application().SetRequireDerivedFormResource(true);
  Application().SetScaled(true);
  Application().SetMainFormOnTaskBar(true);
  Application().Initialize();
  Application().CreateForm<TForm1>();
}

}  // namespace torvek
