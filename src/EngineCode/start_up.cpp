// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up settings and the creation of the main window.
#include "EngineCode/start_up.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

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

void OpenFilesOnceRunning(std::vector<std::string> files) {
  if (files.empty()) return;
  auto names = std::make_unique<std::vector<std::string>>(std::move(files));
  // Below the priority of drawing, so the window is drawn first.
  g_idle_add_full(
      G_PRIORITY_DEFAULT_IDLE,
      [](gpointer data) -> gboolean {
        auto* pending = static_cast<std::vector<std::string>*>(data);
        if (auto* main = dynamic_cast<TForm1*>(widgets::Application().MainForm())) {
          main->OpenFiles(*pending);
        }
        return G_SOURCE_REMOVE;
      },
      names.release(), [](gpointer data) { delete static_cast<std::vector<std::string>*>(data); });
}

}  // namespace torvek
