// What the user can type: digits only and at most five in the index fields, nothing in the memo.
#include <gtest/gtest.h>

#include "form1_fixture.h"
#include "gui_test_support.h"

namespace torvek::testing {
namespace {

// Pastes through the real clipboard and key binding, then waits for the paste to be handled.
void Paste(GtkWidget* widget, const std::string& text) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_text(clipboard, text.c_str(), static_cast<gint>(text.size()));
  SendKey(widget, GDK_v, GDK_CONTROL_MASK);
  // The paste asked the clipboard first; once this later request is answered, so was the paste.
  g_free(gtk_clipboard_wait_for_text(clipboard));
  widgets::Application().ProcessMessages();
}

TEST_F(Form1Test, IndexFieldsTakeAtMostFiveDigits) {
  auto form = CreateForm1();
  ShowAndWait(*form);
  struct Case {
    const char* what;
    const char* start;
    std::function<void(GtkWidget*)> action;
    const char* expected;
  };
  const Case kCases[] = {
      {"a letter", "0", [](GtkWidget* w) { TypeText(w, "a"); }, "0"},
      {"a minus sign", "0", [](GtkWidget* w) { TypeText(w, "-"); }, "0"},
      {"digits", "0", [](GtkWidget* w) { TypeText(w, "42"); }, "042"},
      {"a paste of 12a", "0", [](GtkWidget* w) { Paste(w, "12a"); }, "0"},
      {"a paste of 12", "0", [](GtkWidget* w) { Paste(w, "12"); }, "012"},
      {"a sixth digit", "12345", [](GtkWidget* w) { TypeText(w, "6"); }, "12345"},
      {"deleting everything", "12345",
       [](GtkWidget* w) {
         for (int i = 0; i < 5; ++i) {
           SendKey(w, GDK_BackSpace);
         }
       },
       ""},
  };
  for (widgets::TEdit* edit : {form->Edit2, form->Edit3}) {
    for (const Case& c : kCases) {
      edit->SetText(c.start);
      gtk_widget_grab_focus(edit->Widget());
      // Focus selects the whole text; typing goes after it instead, as after a click at the end.
      gtk_editable_set_position(GTK_EDITABLE(edit->Widget()), -1);
      c.action(edit->Widget());
      EXPECT_EQ(edit->Text(), c.expected) << edit->Name() << ": " << c.what;
    }
  }
}

TEST_F(Form1Test, MemoRefusesTypingButSelectsAndCopies) {
  auto form = CreateForm1();
  ShowAndWait(*form);
  const std::string notes = "First line\nSecond line";
  form->Memo1->SetText(notes);
  GtkWidget* view = GTK_WIDGET(form->Memo1->TextView());
  gtk_widget_grab_focus(view);
  TypeText(view, "typed");
  SendKey(view, GDK_BackSpace);
  SendKey(view, GDK_Delete);
  SendKey(view, GDK_Return);
  EXPECT_EQ(form->Memo1->Text(), notes);

  SendKey(view, GDK_a, GDK_CONTROL_MASK);
  GtkTextIter start;
  GtkTextIter end;
  ASSERT_TRUE(gtk_text_buffer_get_selection_bounds(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)),
                                                   &start, &end));
  EXPECT_TRUE(gtk_text_iter_is_start(&start));
  EXPECT_TRUE(gtk_text_iter_is_end(&end));
  SendKey(view, GDK_c, GDK_CONTROL_MASK);
  gchar* copied = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  EXPECT_EQ(std::string(copied != nullptr ? copied : ""), notes);
  g_free(copied);
}

TEST_F(Form1Test, TabOrderRunsThroughTheFieldsMemoAndGroup) {
  auto form = CreateForm1();
  ShowAndWait(*form);
  GtkWidget* first_item = GTK_WIDGET(form->RadioGroup1->Buttons()[0]);
  const std::vector<GtkWidget*> kOrder = {form->Edit1->Widget(), form->Edit2->Widget(),
                                          form->Edit3->Widget(),
                                          GTK_WIDGET(form->Memo1->TextView()), first_item};
  gtk_widget_grab_focus(kOrder[0]);
  for (size_t i = 1; i < kOrder.size(); ++i) {
    // In the memo, Tab would be text; Ctrl+Tab moves on from there.
    const bool in_memo = gtk_widget_is_focus(GTK_WIDGET(form->Memo1->TextView()));
    SendKey(kOrder[i - 1], GDK_Tab, in_memo ? GDK_CONTROL_MASK : GdkModifierType(0));
    EXPECT_TRUE(gtk_widget_is_focus(kOrder[i])) << "step " << i;
  }
}

}  // namespace
}  // namespace torvek::testing
