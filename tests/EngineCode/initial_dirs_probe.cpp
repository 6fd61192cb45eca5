// SPDX-License-Identifier: GPL-3.0-or-later
// Test tool: builds the main window as start-up does and prints where both open dialogs start, so
// that a test can run it through a symbolic link.
#include <cstdio>

#include "EngineCode/EngineCode.h"
#include "widgets/application.h"

int main(int argc, char* argv[]) {
  using torvek::widgets::Application;
  torvek::widgets::StartToolkit(argc, argv);
  Application().SetRequireDerivedFormResource(true);
  Application().SetScaled(true);
  // No library search: only the directories matter here.
  auto form = torvek::widgets::CreateForm<torvek::TForm1>(std::vector<std::string>{});
  std::printf("OpenTLex %s\nOpenSource %s\n", form->OpenTLex->InitialDir().c_str(),
              form->OpenSource->InitialDir().c_str());
  return 0;
}
