// SPDX-License-Identifier: GPL-3.0-or-later
// The main window as start-up makes it, with scripted dialogs, no SQLite library to be found and a
// working directory of its own.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "EngineCode/EngineCode.h"
#include "scripted_dialogs.h"
#include "temp_dir.h"
#include "widgets/application.h"

namespace torvek::testing {

class Form1Test : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The window program's start-up up to its event loop, but for the task-bar setting: SetUp has
  // required windows from their stored descriptions and switched scaling on; this initialises the
  // application object and creates the main window from its description, whose creation handler
  // runs and looks for the library in `sqlite_lib_dirs` only. The window is not shown.
  std::unique_ptr<TForm1> CreateForm1(std::vector<std::string> sqlite_lib_dirs);
  // Same, looking in one empty directory.
  std::unique_ptr<TForm1> CreateForm1();

  TempDir empty_dir_;
  TempDir working_dir_;
  ScriptedDialogs dialogs_;

 private:
  std::filesystem::path previous_dir_;
  std::unique_ptr<widgets::ScopedDialogHost> host_;
};

// The control table: each visible control's place at 96 pixels per inch.
struct DesignBounds {
  const char* name;
  widgets::TBounds bounds;
};
const std::vector<DesignBounds>& ControlTable();

// Checks the shown window against the control table scaled to `pixels_per_inch`: the client size,
// and every control's position and size as laid out.
void ExpectLayout(const TForm1& form, int pixels_per_inch);

}  // namespace torvek::testing
