// SPDX-License-Identifier: GPL-3.0-or-later
// The error dialog: its text, its look and buttons as GTK shows them, and what Abort does.
#include <gtest/gtest.h>

#include <algorithm>

#include "gui_test_support.h"
#include "scripted_dialogs.h"
#include "widgets/application.h"
#include "widgets/gtk_dialog_host.h"

namespace torvek::testing {
namespace {

using widgets::Application;
using widgets::ErrorChoice;

// Checks the error, message and question boxes at three levels: the text as a plain string, the
// real GTK dialogs, and what the application does with a thrown exception. In the GTK tests
// WithDialog takes two callables: the second opens the box through GtkDialogHost, the first
// inspects it and then answers it. The last two tests use ScriptedDialogs instead, put in place by
// a ScopedDialogHost, and pass Application().HandleEvent a handler that throws.
TEST(ErrorDialogText, AddsAFullStopOnlyWhereNeeded) {
  const std::string kTail =
      "\n\nPress OK to ignore and risk data corruption.\nPress Abort to kill the program.";
  struct Case {
    const char* message;
    std::string shown;
  };
  // The last character decides: a line feed at the end still gets a full stop after it, while an
  // empty message gets none and shows the tail alone.
  const Case kCases[] = {
      {"Stream write error", "Stream write error." + kTail},
      {"Out of memory.", "Out of memory." + kTail},
      {"", kTail},
      {"ends in a line feed\n", "ends in a line feed\n." + kTail},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(widgets::ErrorDialogText(c.message), c.shown) << c.message;
  }
}

// Sorted, so that callers compare which buttons there are and not their order in the dialog.
std::vector<std::string> ButtonLabels(GtkDialog* dialog) {
  std::vector<std::string> labels;
  GList* buttons = gtk_container_get_children(GTK_CONTAINER(gtk_dialog_get_action_area(dialog)));
  for (GList* item = buttons; item != nullptr; item = item->next) {
    labels.emplace_back(gtk_button_get_label(GTK_BUTTON(item->data)));
  }
  g_list_free(buttons);
  std::sort(labels.begin(), labels.end());
  return labels;
}

std::string MessageText(GtkDialog* dialog) {
  gchar* text = nullptr;
  // g_object_get hands over a copy of the string, to be freed once result has its own; the closing
  // nullptr ends the list of properties.
  g_object_get(dialog, "text", &text, nullptr);
  std::string result = text != nullptr ? text : "";
  g_free(text);
  return result;
}

TEST(GtkErrorDialog, ShowsIconCaptionTextAndOkAbort) {
  widgets::GtkDialogHost host;
  struct Case {
    const char* how;
    std::function<void(GtkDialog*)> answer;
    ErrorChoice expected;
  };
  const Case kCases[] = {
      {"Escape", [](GtkDialog* d) { SendKey(GTK_WIDGET(d), GDK_Escape); }, ErrorChoice::kOk},
      {"Return on the default", [](GtkDialog* d) { SendKey(GTK_WIDGET(d), GDK_Return); },
       ErrorChoice::kOk},
      {"Abort button",
       [](GtkDialog* d) {
         // Clicks the button rather than sending the response, so that the button's tie to
         // kAbortResponse is tested too.
         gtk_button_clicked(
             GTK_BUTTON(gtk_dialog_get_widget_for_response(d, widgets::kAbortResponse)));
       },
       ErrorChoice::kAbort},
  };
  for (const Case& c : kCases) {
    // Starts as the wrong choice, so that the case fails unless ShowError returns the right one:
    // Escape expects kOk and starts from kAbort.
    ErrorChoice choice = c.expected == ErrorChoice::kOk ? ErrorChoice::kAbort : ErrorChoice::kOk;
    WithDialog(
        [&](GtkDialog* dialog) {
          EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Caption");
          EXPECT_EQ(MessageText(dialog), "Text");
          GtkMessageType type = GTK_MESSAGE_OTHER;
          g_object_get(dialog, "message-type", &type, nullptr);
          EXPECT_EQ(type, GTK_MESSAGE_ERROR);
          // "_Abort" comes first because '_' sorts before the 'g' of "gtk-ok", the value of
          // GTK_STOCK_OK.
          EXPECT_EQ(ButtonLabels(dialog),
                    (std::vector<std::string>{"_Abort", GTK_STOCK_OK}));  // sorted
          GtkWidget* ok = gtk_dialog_get_widget_for_response(dialog, GTK_RESPONSE_OK);
          // gtk_widget_has_focus also needs the window to hold the input focus, which a test
          // display may not give; gtk_widget_is_focus asks only about the place within the window.
          EXPECT_TRUE(gtk_widget_has_focus(ok) || gtk_widget_is_focus(ok));
          c.answer(dialog);
        },
        [&] { choice = host.ShowError("Caption", "Text"); });
    EXPECT_EQ(choice, c.expected) << c.how;
  }
}

TEST(GtkMessageBox, ShowsCaptionTextAndOneOkButton) {
  widgets::GtkDialogHost host;
  // No result of ShowMessage is compared, so this flag shows that the checks in the callback ran.
  bool seen = false;
  WithDialog(
      [&](GtkDialog* dialog) {
        seen = true;
        EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Caption");
        EXPECT_EQ(MessageText(dialog), "Operation Complete.");
        EXPECT_EQ(ButtonLabels(dialog), (std::vector<std::string>{GTK_STOCK_OK}));
        SendKey(GTK_WIDGET(dialog), GDK_Return);
      },
      [&] { host.ShowMessage("Caption", "Operation Complete."); });
  EXPECT_TRUE(seen);
}

// The question box: a warning, the two answers, the one that changes nothing focused and the
// default, and Escape, Return and the close button all declining.
TEST(GtkQuestionBox, DeclinesUnlessTheSecondAnswerIsChosen) {
  widgets::GtkDialogHost host;
  const widgets::Question question{"Save it anyway?", "_Don't save", "_Save anyway"};
  struct Case {
    const char* how;
    std::function<void(GtkDialog*)> answer;
    bool accepted;
  };
  // GTK_RESPONSE_DELETE_EVENT is what GTK reports when a dialog's window is closed, so it plays
  // the close button.
  const Case kCases[] = {
      {"Escape", [](GtkDialog* d) { SendKey(GTK_WIDGET(d), GDK_Escape); }, false},
      {"Return on the default", [](GtkDialog* d) { SendKey(GTK_WIDGET(d), GDK_Return); }, false},
      {"the close button", [](GtkDialog* d) { gtk_dialog_response(d, GTK_RESPONSE_DELETE_EVENT); },
       false},
      {"the second button",
       [](GtkDialog* d) {
         gtk_button_clicked(GTK_BUTTON(gtk_dialog_get_widget_for_response(d, GTK_RESPONSE_ACCEPT)));
       },
       true},
  };
  for (const Case& c : kCases) {
    bool accepted = !c.accepted;
    WithDialog(
        [&](GtkDialog* dialog) {
          EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Caption");
          EXPECT_EQ(MessageText(dialog), "Save it anyway?");
          GtkMessageType type = GTK_MESSAGE_OTHER;
          g_object_get(dialog, "message-type", &type, nullptr);
          EXPECT_EQ(type, GTK_MESSAGE_WARNING);
          EXPECT_EQ(ButtonLabels(dialog),
                    (std::vector<std::string>{"_Don't save", "_Save anyway"}));  // sorted
          GtkWidget* decline = gtk_dialog_get_widget_for_response(dialog, GTK_RESPONSE_REJECT);
          EXPECT_TRUE(gtk_widget_has_focus(decline) || gtk_widget_is_focus(decline));
          c.answer(dialog);
        },
        [&] { accepted = host.Ask("Caption", question) == widgets::Answer::kAccept; });
    EXPECT_EQ(accepted, c.accepted) << c.how;
  }
}

// EXPECT_EXIT runs the statement in a child process, so the exit ends that one and not the test
// program. A HandleEvent that returned would fail the test.
TEST(ErrorDialogDeathTest, AbortEndsTheProgramWithStatusZero) {
  ScriptedDialogs dialogs;
  widgets::ScopedDialogHost host(dialogs);
  dialogs.AnswerError(ErrorChoice::kAbort);
  EXPECT_EXIT(Application().HandleEvent([] { throw Exception("Boom"); }),
              ::testing::ExitedWithCode(0), "");
}

TEST(ErrorDialog, OkReturnsToTheProgram) {
  ScriptedDialogs dialogs;
  widgets::ScopedDialogHost host(dialogs);
  bool after = false;
  Application().HandleEvent([] { throw EInOutError("Boom"); });
  // Reached only if HandleEvent neither lets the exception through nor ends the program.
  after = true;
  EXPECT_TRUE(after);
  // An ASSERT, since with no call recorded the index on the next line would be out of range.
  ASSERT_EQ(dialogs.Calls().size(), 1U);
  EXPECT_EQ(dialogs.Calls()[0].text, widgets::ErrorDialogText("Boom"));
}

}  // namespace
}  // namespace torvek::testing
