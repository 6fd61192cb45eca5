// SPDX-License-Identifier: GPL-3.0-or-later
// Building forms from stored descriptions: what is built, what is refused, and how handlers run.
#include <gtest/gtest.h>

#include "gui_test_support.h"
#include "scripted_dialogs.h"
#include "test_form.h"
#include "widgets/application.h"
#include "widgets/file_dialogs.h"
#include "widgets/label.h"

namespace torvek::testing {
namespace {

using widgets::Application;

// Builds small forms from stored descriptions and checks their components, their failures and
// their click handling, both through Click() and through synthetic GTK events. Handler effects are
// read back from the form's public creations and clicks, and click_error makes its click handler
// throw. The fixture requires a description for the form while a test runs and drops that
// requirement afterwards, because the switch sits in shared application state and would otherwise
// carry over into later tests.
class FormTest : public ::testing::Test {
 protected:
  void SetUp() override { Application().SetRequireDerivedFormResource(true); }
  void TearDown() override { Application().SetRequireDerivedFormResource(false); }
};

TEST_F(FormTest, BuildsComponentsInOrderWithTheirSettings) {
  auto form = widgets::CreateForm<TestForm>();
  EXPECT_EQ(form->creations, 1);
  std::vector<std::string> names;
  for (const auto& component : form->Components()) {
    names.push_back(component->Name());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Field", "Button", "Caption", "Open"}));
  EXPECT_EQ(form->Caption(), "Test form");
  EXPECT_EQ(form->Component<widgets::TEdit>("Field").TextHint(), "hint");
  EXPECT_EQ(form->Component<widgets::TLabel>("Caption").Caption(), "Caption");
  EXPECT_EQ(form->Component<widgets::TEdit>("Field").Bounds(), (widgets::TBounds{10, 10, 100, 30}));
  const auto& open = form->Component<widgets::TOpenDialog>("Open");
  EXPECT_EQ(open.DefaultExt(), ".txt");
  EXPECT_EQ(open.Title(), "Open existing file");
  // "Caption" does exist, as the TLabel read above, so what throws here is the mismatch of type,
  // not a missing name.
  EXPECT_THROW(form->Component<widgets::TEdit>("Caption"), Exception);

  ShowAndWait(*form);
  gint x = 0;
  gint y = 0;
  // The origin is in root window coordinates and needs a realized window, hence ShowAndWait first.
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(form->Window())), &x, &y);
  EXPECT_EQ(x, 30);
  EXPECT_EQ(y, 40);
}

TEST_F(FormTest, RefusesFaultyDescriptions) {
  const char* kFiles[] = {"unknown_handler.ui",   "unknown_setting.ui", "wrong_kind.ui",
                          "unknown_component.ui", "unknown_class.ui",   "no_such_form.ui"};
  auto windows = [] {
    GList* toplevels = gtk_window_list_toplevels();
    const guint count = g_list_length(toplevels);
    g_list_free(toplevels);
    return count;
  };
  // Counting against a baseline keeps toplevels that already exist out of the result.
  const guint before = windows();
  for (const char* file : kFiles) {
    // A constructor that throws never gets its own destructor run, so the window has to be
    // released during the failed construction itself. The last file name is refused only because
    // SetUp demands a description.
    EXPECT_THROW(TestForm form(file), Exception) << file;
    // A description refused half-way must not keep the window it had built so far.
    EXPECT_EQ(windows(), before) << file;
  }
}

TEST_F(FormTest, WithoutRequiredDescriptionAFormIsEmpty) {
  // Reverses SetUp for this test; the same file name throws while the requirement is on.
  Application().SetRequireDerivedFormResource(false);
  TestForm form("no_such_form.ui");
  EXPECT_TRUE(form.Components().empty());
}

TEST_F(FormTest, ClickRunsTheHandlerAndAnErrorGoesToTheErrorDialog) {
  // The host refers to this object, so it is declared first and destroyed last.
  ScriptedDialogs dialogs;
  widgets::ScopedDialogHost host(dialogs);
  auto form = widgets::CreateForm<TestForm>();
  auto& button = form->Component<widgets::TImage>("Button");

  button.Click();
  ASSERT_EQ(form->clicks.size(), 1U);
  EXPECT_EQ(form->clicks[0], &button);
  EXPECT_TRUE(dialogs.Calls().empty());

  // The handler records the click before it throws, so the exception comes from a handler that
  // really ran. It must end in the dialog and not leave Click().
  form->click_error = "Disk on fire";
  button.Click();
  ASSERT_EQ(dialogs.Calls().size(), 1U);
  EXPECT_EQ(dialogs.Calls()[0].kind, ScriptedDialogs::Kind::kError);
  EXPECT_EQ(dialogs.Calls()[0].caption, Application().Title());
  EXPECT_EQ(dialogs.Calls()[0].text, widgets::ErrorDialogText("Disk on fire"));
}

TEST_F(FormTest, PointerClickNeedsPressAndReleaseInside) {
  auto form = widgets::CreateForm<TestForm>();
  ShowAndWait(*form);
  GtkWidget* button = form->Component<widgets::TImage>("Button").Widget();
  struct Case {
    const char* what;
    double release_x;
    size_t clicks_after;
  };
  // The counts are cumulative: releasing at 20 gives 1, releasing at 60 leaves it at 1, and
  // releasing at 5 gives 2. The last case also shows that an abandoned press does not block the
  // next click.
  const Case kCases[] = {{"inside", 20, 1}, {"released outside", 60, 1}, {"inside again", 5, 2}};
  for (const Case& c : kCases) {
    for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
      GdkEvent* event = gdk_event_new(type);
      // gdk_event_free drops a reference to the window, so the event needs one of its own.
      event->button.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(button)));
      event->button.button = 1;
      event->button.x = type == GDK_BUTTON_PRESS ? 20 : c.release_x;
      event->button.y = 20;
      gtk_widget_event(button, event);
      gdk_event_free(event);
    }
    EXPECT_EQ(form->clicks.size(), c.clicks_after) << c.what;
  }
}

TEST(TitleTest, IsTheFileNameWithoutDirectoryAndExtension) {
  struct Case {
    const char* path;
    const char* title;
  };
  // Only the last extension goes, so name.tar.gz becomes name.tar, and the dot in the directory
  // a.b plays no part.
  const Case kCases[] = {{"/usr/bin/torvek", "torvek"},
                         {"/opt/x/torvek.bin", "torvek"},
                         {"/opt/a.b/name.tar.gz", "name.tar"},
                         {"torvek", "torvek"}};
  for (const Case& c : kCases) {
    EXPECT_EQ(widgets::TitleFromExecutablePath(c.path), c.title) << c.path;
  }
}

}  // namespace
}  // namespace torvek::testing
