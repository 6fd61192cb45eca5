// SPDX-License-Identifier: GPL-3.0-or-later
// FormCreate's start-up work: the open dialogs' start directory, and the SQLite library load with
// its message box.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "form1_fixture.h"
#include "gui_test_support.h"
#include "lexicon/engine_library.h"

namespace torvek::testing {
namespace {

// Looks the window up by its title among GTK's toplevels, because it is also called from a dialog
// hook while CreateForm1 is still running and no form is at hand. Windows without a title are
// skipped, and g_list_free releases the list but not the windows.
bool MainWindowVisible() {
  bool visible = false;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    const char* title = gtk_window_get_title(GTK_WINDOW(item->data));
    if (title != nullptr && std::string(title) == "Torvek V2 Cipher Engine" &&
        gtk_widget_get_visible(GTK_WIDGET(item->data))) {
      visible = true;
    }
  }
  g_list_free(toplevels);
  return visible;
}

// Finding no library is no error, be it for want of directories, in an empty one or past a missing
// one: no dialog, and no reference held.
TEST_F(Form1Test, NoLibraryAnywhereShowsNothing) {
  const std::vector<std::vector<std::string>> kSearches = {
      {},
      {empty_dir_.Path().string()},
      {(empty_dir_ / "missing"), empty_dir_.Path().string()},
  };
  for (const auto& dirs : kSearches) {
    auto form = CreateForm1(dirs);
    EXPECT_TRUE(dialogs_.Calls().empty());
    EXPECT_EQ(EngineReferenceCount(), 0);
  }
}

TEST_F(Form1Test, UnloadableLibraryGivesTheMessageFirstThenAWorkingWindow) {
  TempDir lib_dir;
  // Found, since any kind of entry matches the name, and then not loadable.
  std::filesystem::create_directory(lib_dir / "libsqlite3.so.d");
  // Starts as true so that the check below fails if the hook never runs.
  bool window_visible_at_message = true;
  // Set before the form is created, since the message appears during CreateForm1.
  dialogs_.OnCall(
      [&](const ScriptedDialogs::Call&) { window_visible_at_message = MainWindowVisible(); });
  auto form = CreateForm1({lib_dir.Path().string()});
  ASSERT_EQ(dialogs_.Calls().size(), 1U);
  EXPECT_EQ(dialogs_.Calls()[0].kind, ScriptedDialogs::Kind::kMessage);
  EXPECT_EQ(dialogs_.Calls()[0].caption, widgets::Application().Title());
  EXPECT_EQ(dialogs_.Calls()[0].text,
            "Found lib but failed to initialize: Can not load SQLite client library \"" +
                (lib_dir / "libsqlite3.so.d") + "\". Check your installation.");
  EXPECT_FALSE(window_visible_at_message);
  // A failed load must not leave a reference counted.
  EXPECT_EQ(EngineReferenceCount(), 0);

  ShowAndWait(*form);
  EXPECT_TRUE(MainWindowVisible());
  gtk_widget_grab_focus(form->Edit1->Widget());
  TypeText(form->Edit1->Widget(), "words");
  EXPECT_EQ(form->Edit1->Text(), "words");
}

TEST(ProgramDirectory, StartedThroughALinkTheDialogsStartAtItsTarget) {
  // The probe builds the main window and prints both open dialogs' InitialDir.
  const std::filesystem::path probe = std::filesystem::canonical(TORVEK_INITIAL_DIRS_PROBE);
  TempDir link_dir;
  TempDir working_dir;
  std::filesystem::create_symlink(probe, link_dir / "torvek-link");
  // Link, working directory and program lie in three different directories, so the output shows
  // which one the dialogs took.
  const std::string command =
      "cd '" + working_dir.Path().string() + "' && '" + (link_dir / "torvek-link") + "'";
  FILE* output = popen(command.c_str(), "r");
  ASSERT_NE(output, nullptr);
  std::string printed;
  char buffer[4096];
  while (fgets(buffer, sizeof(buffer), output) != nullptr) {
    printed += buffer;
  }
  // Not zero if the cd or the probe failed; what was printed so far is then shown.
  ASSERT_EQ(pclose(output), 0) << printed;
  const std::string dir = probe.parent_path().string() + "/";
  EXPECT_EQ(printed, "OpenTLex " + dir + "\nOpenSource " + dir + "\n");
}

}  // namespace
}  // namespace torvek::testing
