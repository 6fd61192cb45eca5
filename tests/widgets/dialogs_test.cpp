// SPDX-License-Identifier: GPL-3.0-or-later
// File dialogs: the request a dialog makes, what an accepted answer leaves in FileName, and the
// GTK file chooser that shows the request.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "gui_test_support.h"
#include "scripted_dialogs.h"
#include "temp_dir.h"
#include "widgets/file_dialogs.h"
#include "widgets/gtk_dialog_host.h"

namespace torvek::testing {
namespace {

using widgets::FileDialogRequest;
using widgets::FileFilter;

// Checks file dialogs at three levels: the helpers that parse filters and split paths, the open
// and save dialog objects in front of a scripted host, and GtkDialogHost with a real GTK chooser.
// The scripted tests install ScriptedDialogs through ScopedDialogHost, call Execute and then look
// at the recorded request or at FileName. The chooser tests give WithDialog two callbacks, one
// that inspects and answers the open dialog and one that runs it through the host, and compare the
// path that comes back.
TEST(ParseFilter, SplitsNamesAndPatterns) {
  struct Case {
    const char* filter;
    std::vector<FileFilter> expected;
  };
  // Names and pattern lists alternate between bars, and semicolons separate the patterns of one
  // filter. A name with nothing after it is kept with an empty pattern list, while an empty string
  // gives no filters at all.
  const Case kCases[] = {
      {"", {}},
      {"Torve V2 Lexicon|*.TLex", {{"Torve V2 Lexicon", {"*.TLex"}}}},
      {"Text|*.txt;*.text|All|*", {{"Text", {"*.txt", "*.text"}}, {"All", {"*"}}}},
      {"Lonely", {{"Lonely", {}}}},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(widgets::ParseFilter(c.filter), c.expected) << c.filter;
  }
}

TEST(SplitPath, BothSlashAndBackslashSeparate) {
  struct Case {
    const char* path;
    const char* dir;
    const char* name;
  };
  // The directory keeps its trailing separator, so the two parts joined give the path back. The
  // split comes after the last separator of either kind, and a path that ends in one has an empty
  // name.
  const Case kCases[] = {{"/home/user/data/report.pdf", "/home/user/data/", "report.pdf"},
                         {"/tmp/a\\b.bin", "/tmp/a\\", "b.bin"},
                         {"plain", "", "plain"},
                         {"/usr/bin/", "/usr/bin/", ""}};
  for (const Case& c : kCases) {
    EXPECT_EQ(widgets::ExtractFilePath(c.path), c.dir) << c.path;
    EXPECT_EQ(widgets::ExtractFileName(c.path), c.name) << c.path;
  }
}

TEST(FileDialog, HandsItsSettingsToTheHostAndKeepsFileNameOnCancel) {
  ScriptedDialogs dialogs;
  widgets::ScopedDialogHost host(dialogs);
  widgets::TOpenDialog open("Open");
  open.SetInitialDir("/start/");
  open.SetFileName("/before/file.TLex");
  open.SetFilter("Torve V2 Lexicon|*.TLex");
  open.SetDefaultExt(".TLex");
  widgets::TSaveDialog save("Save");

  // No answer has been scripted, and both dialogs are expected to report a cancel.
  EXPECT_FALSE(open.Execute());
  EXPECT_FALSE(save.Execute());
  // An ASSERT, because the lines below index both recorded calls.
  ASSERT_EQ(dialogs.Calls().size(), 2U);
  const FileDialogRequest& request = dialogs.Calls()[0].request;
  EXPECT_EQ(request.kind, FileDialogRequest::Kind::kOpen);
  // The expected titles come from the dialogs themselves, not from the strings given to their
  // constructors.
  EXPECT_EQ(request.title, "Open existing file");
  EXPECT_EQ(request.initial_dir, "/start/");
  EXPECT_EQ(request.file_name, "/before/file.TLex");
  EXPECT_EQ(request.filters, (std::vector<FileFilter>{{"Torve V2 Lexicon", {"*.TLex"}}}));
  EXPECT_EQ(request.default_ext, ".TLex");
  EXPECT_EQ(open.FileName(), "/before/file.TLex");
  EXPECT_EQ(dialogs.Calls()[1].request.kind, FileDialogRequest::Kind::kSave);
  EXPECT_EQ(dialogs.Calls()[1].request.title, "Save file as");
}

TEST(FileDialog, AcceptedPathIsResolvedAndGetsTheDefaultExtension) {
  TempDir dir;
  const std::string target = dir.WriteFile("real.TLex");
  dir.WriteFile("noext");
  // The links give the same file and folder a second spelling, so a path that was merely copied
  // from the answer differs from a resolved one.
  std::filesystem::create_symlink(target, dir / "link.TLex");
  std::filesystem::create_directory(dir / "sub");
  std::filesystem::create_directory_symlink(dir / "sub", dir / "sublink");
  struct Case {
    bool save;
    std::string answer;
    std::string file_name;
  };
  // The expected paths can be plain joins with dir because TempDir holds a canonical path, which
  // resolving leaves as it is. The last case has an extension of its own and gets no second one,
  // although out.bin does not exist.
  const Case kCases[] = {
      {false, dir / "link.TLex", target},                 // links resolved
      {false, dir / "real", target},                      // default extension found the file
      {false, dir / "noext", dir / "noext"},              // an existing name is taken as typed
      {true, dir / "sublink/new", dir / "sub/new.TLex"},  // new file: its directory resolved
      {true, dir / "sub/out.bin", dir / "sub/out.bin"},
  };
  for (const Case& c : kCases) {
    ScriptedDialogs dialogs;
    widgets::ScopedDialogHost host(dialogs);
    dialogs.AnswerFileDialog(c.answer);
    widgets::TOpenDialog open("Open");
    widgets::TSaveDialog save("Save");
    // The cast to the base class lets the conditional yield a reference to whichever dialog the
    // case needs, so the lines below serve both.
    widgets::TFileDialog& dialog = c.save ? static_cast<widgets::TFileDialog&>(save) : open;
    dialog.SetDefaultExt(".TLex");
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.FileName(), c.file_name) << c.answer;
  }
}

// Walks the widget tree depth first and returns the text of the first visible entry that has any.
// An empty result means that no such entry was found.
std::string CurrentName(GtkFileChooser* chooser) {
  // GTK 2 has no getter for the typed name; the chooser's entry holds it.
  std::string name;
  // A std::function, because the lambda has to call itself by name.
  std::function<void(GtkWidget*)> visit = [&](GtkWidget* widget) {
    if (GTK_IS_ENTRY(widget) && gtk_widget_get_visible(widget) && name.empty()) {
      name = gtk_entry_get_text(GTK_ENTRY(widget));
    }
    if (GTK_IS_CONTAINER(widget)) {
      GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
      for (GList* item = children; item != nullptr; item = item->next) {
        visit(GTK_WIDGET(item->data));
      }
      // The caller owns the list but not the widgets in it, so the list alone is freed.
      g_list_free(children);
    }
  };
  visit(GTK_WIDGET(chooser));
  return name;
}

// Selects path in an open chooser and waits until it shows it selected: the chooser loads the
// folder in the background and selects the file once it has.
bool SelectAndWait(GtkFileChooser* chooser, const std::string& path) {
  gtk_file_chooser_select_filename(chooser, path.c_str());
  return WaitUntil([&] {
    // This is null while nothing is selected, hence the check before the comparison. The string
    // belongs to the caller, so every poll frees its own.
    gchar* selected = gtk_file_chooser_get_filename(chooser);
    const bool done = selected != nullptr && path == selected;
    g_free(selected);
    return done;
  });
}

TEST(GtkFileChooser, OpensWhereAskedAndReturnsTheAcceptedFile) {
  TempDir dir;
  const std::string chosen = dir.WriteFile("words.TLex");
  widgets::GtkDialogHost host;
  struct Case {
    FileDialogRequest request;
    std::string title;
    std::string name_shown;  // save dialogs only
  };
  // The save case proposes a name that does not exist in the folder, and has no filters, so the
  // chooser must cope with an empty list.
  const Case kCases[] = {
      {{FileDialogRequest::Kind::kOpen,
        "Open existing file",
        dir.Path().string() + "/",
        "",
        {{"Torve V2 Lexicon", {"*.TLex"}}},
        ".TLex"},
       "Open existing file",
       ""},
      {{FileDialogRequest::Kind::kSave,
        "Save file as",
        dir.Path().string() + "/",
        "words.TLex.Tv2",
        {},
        ""},
       "Save file as",
       "words.TLex.Tv2"},
  };
  for (const Case& c : kCases) {
    std::optional<std::string> result;
    WithDialog(
        [&](GtkDialog* dialog) {
          GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
          EXPECT_EQ(gtk_window_get_title(GTK_WINDOW(dialog)), c.title);
          // The chooser looks the folder up in the background before it shows it.
          EXPECT_TRUE(WaitUntil([&] {
            gchar* folder = gtk_file_chooser_get_current_folder(chooser);
            const bool there = folder != nullptr && dir.Path().string() == folder;
            g_free(folder);
            return there;
          }));
          // The list is new but the filters in it still belong to the chooser, so they are not
          // unreferenced here.
          GSList* filters = gtk_file_chooser_list_filters(chooser);
          EXPECT_EQ(g_slist_length(filters), c.request.filters.size());
          g_slist_free(filters);
          if (c.request.kind == FileDialogRequest::Kind::kSave) {
            EXPECT_EQ(CurrentName(chooser), c.name_shown);
          } else {
            EXPECT_TRUE(SelectAndWait(chooser, chosen));
          }
          // Nothing was selected in the save case, so its result has to come from the folder and
          // the proposed name.
          gtk_dialog_response(dialog, GTK_RESPONSE_ACCEPT);
        },
        [&] { result = host.RunFileDialog(c.request); });
    const std::string expected =
        c.request.kind == FileDialogRequest::Kind::kSave ? dir / c.name_shown : chosen;
    // The fallback text makes a cancelled dialog fail with a readable message instead of reading
    // an empty optional.
    EXPECT_EQ(result.value_or("<cancelled>"), expected) << c.title;
  }
}

// Puts one known entry in the list, accepts a file in a chooser, and then compares the list byte
// for byte, so an added entry and a dropped one both show.
TEST(GtkFileChooser, AddsNothingToTheRecentlyUsedListAndTakesNothingFromIt) {
  widgets::KeepRecentlyUsedListAsItIs();  // as the program does once GTK has started
  TempDir dir;
  const std::string chosen = dir.WriteFile("private.TLex");
  const std::string list = std::string(g_get_user_data_dir()) + "/recently-used.xbel";
  // An ofstream does not create missing directories, so the folder has to exist before the list is
  // written.
  std::filesystem::create_directories(g_get_user_data_dir());
  const std::string before =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<xbel version=\"1.0\" xmlns:bookmark=\"http://www.freedesktop.org/standards/desktop-"
      "bookmarks\" xmlns:mime=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
      "  <bookmark href=\"file:///elsewhere/kept.txt\" added=\"2026-01-01T00:00:00Z\" "
      "modified=\"2026-01-01T00:00:00Z\" visited=\"2026-01-01T00:00:00Z\"/>\n"
      "</xbel>\n";
  // The temporary stream closes at the end of this statement, so the whole text is in the file
  // before the chooser opens.
  std::ofstream(list) << before;
  widgets::GtkDialogHost host;
  const FileDialogRequest request{
      FileDialogRequest::Kind::kOpen, "Open existing file", dir.Path().string() + "/", "", {}, ""};
  std::optional<std::string> result;
  WithDialog(
      [&](GtkDialog* dialog) {
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        EXPECT_TRUE(SelectAndWait(chooser, chosen));
        gtk_dialog_response(dialog, GTK_RESPONSE_ACCEPT);
      },
      [&] { result = host.RunFileDialog(request); });
  EXPECT_EQ(result.value_or("<cancelled>"), chosen);
  // The manager writes a change a quarter of a second after it, in the event loop.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  // When nothing is written there is no event to wait for, so the loop runs its full two seconds.
  // It has to keep serving GTK events, since a plain sleep would hold back the very write the test
  // looks for; the short sleep keeps it from spinning.
  while (std::chrono::steady_clock::now() < until) {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::ifstream in(list);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), before);
}

}  // namespace
}  // namespace torvek::testing
