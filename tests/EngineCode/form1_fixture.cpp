// SPDX-License-Identifier: GPL-3.0-or-later
// Creation of the main window for tests, and the frozen control table.
#include "form1_fixture.h"

#include "gui_test_support.h"
#include "judge/client/judge_process.h"

namespace torvek::testing {

// Prepares the application for each test, builds the main form and compares its shown layout with
// a table of unscaled bounds. SetUp sets the application's flags and installs the dialog host
// before a test body calls CreateForm1, and TearDown restores the directory and drops the host.
// ExpectLayout scales the rows of ControlTable and compares them with the sizes that GTK
// allocated.
void Form1Test::SetUp() {
  widgets::Application().SetRequireDerivedFormResource(true);
  widgets::Application().SetScaled(true);
  // A window closed by an earlier test must not cancel this test's runs.
  widgets::Application().ClearTerminated();
  host_ = std::make_unique<widgets::ScopedDialogHost>(dialogs_);
  // The judge of results that this build made: the test program does not stand beside it.
  JudgeProcess::SetProgram(TORVEK_JUDGE_PROGRAM);
  // A libsqlite3.so in the working directory would be found as a last resort.
  previous_dir_ = std::filesystem::current_path();
  std::filesystem::current_path(working_dir_.Path());
}

// The fixture's members, working_dir_ among them, are destroyed after this returns, so the process
// leaves that directory while it still exists. A form held by a local of the test body is already
// gone by now.
void Form1Test::TearDown() {
  std::filesystem::current_path(previous_dir_);
  host_.reset();
}

// The toolkit is initialised before any widget is made. The application gets a plain pointer to
// the form, whose ownership goes to the caller.
std::unique_ptr<TForm1> Form1Test::CreateForm1(std::vector<std::string> sqlite_lib_dirs) {
  widgets::Application().Initialize();
  auto form = widgets::CreateForm<TForm1>(std::move(sqlite_lib_dirs));
  widgets::Application().SetMainForm(form.get());
  return form;
}

std::unique_ptr<TForm1> Form1Test::CreateForm1() {
  return CreateForm1({empty_dir_.Path().string()});
}

// The order of the rows matters too: ComponentsAreTheTwentyEightInCreationOrder takes it as the
// creation order.
const std::vector<DesignBounds>& ControlTable() {
  static const std::vector<DesignBounds> table = {
      {"Image1", {0, 0, 130, 130}},         {"Edit1", {136, 2, 394, 36}},
      {"Edit2", {336, 48, 100, 36}},        {"Edit3", {336, 88, 100, 36}},
      {"StaticText1", {248, 40, 83, 17}},   {"StaticText2", {290, 64, 41, 17}},
      {"StaticText3", {290, 88, 41, 17}},   {"Image2", {136, 40, 90, 90}},
      {"Image3", {440, 40, 90, 90}},        {"StaticText4", {8, 136, 43, 17}},
      {"StaticText5", {8, 160, 43, 17}},    {"StaticText6", {8, 184, 80, 17}},
      {"StaticText7", {8, 208, 104, 17}},   {"Memo1", {8, 232, 280, 114}},
      {"ProgressBar1", {8, 352, 522, 20}},  {"Label1", {56, 136, 225, 19}},
      {"Label2", {56, 160, 225, 19}},       {"Label3", {96, 184, 185, 19}},
      {"StaticText8", {296, 136, 80, 17}},  {"StaticText9", {296, 160, 64, 17}},
      {"Label4", {376, 136, 152, 19}},      {"Label5", {360, 160, 120, 19}},
      {"StaticText10", {488, 158, 40, 22}}, {"RadioGroup1", {296, 224, 234, 72}},
      {"Image4", {376, 304, 64, 42}},
  };
  return table;
}

// At 144 pixels per inch a width of 542 is expected as 813, and Image1's 130 as 195.
void ExpectLayout(const TForm1& form, int pixels_per_inch) {
  auto scaled = [&](int value) { return widgets::MulDiv(value, pixels_per_inch, 96); };
  const GtkAllocation window = AllocationOf(GTK_WIDGET(form.Window()));
  EXPECT_EQ(window.width, scaled(542));
  EXPECT_EQ(window.height, scaled(387));
  for (const DesignBounds& row : ControlTable()) {
    auto* control = dynamic_cast<widgets::TControl*>(form.FindComponent(row.name));
    // A missing control ends this function, since the lines below use the pointer, but the calling
    // test goes on.
    ASSERT_NE(control, nullptr) << row.name;
    const GtkAllocation shown = AllocationOf(control->Widget());
    const widgets::TBounds expected{scaled(row.bounds.left), scaled(row.bounds.top),
                                    scaled(row.bounds.width), scaled(row.bounds.height)};
    EXPECT_EQ((widgets::TBounds{shown.x, shown.y, shown.width, shown.height}), expected)
        << row.name;
  }
}

}  // namespace torvek::testing
