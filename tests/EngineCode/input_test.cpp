// SPDX-License-Identifier: GPL-3.0-or-later
// What the user can type: digits only and at most five in the index fields, nothing in the memo.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "form1_fixture.h"
#include "gui_test_support.h"

namespace torvek::testing {
namespace {

// Pastes through the real clipboard and key binding, then waits for the paste to be handled.
void Paste(GtkWidget* widget, const std::string& text) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  gtk_clipboard_set_text(clipboard, text.c_str(), static_cast<gint>(text.size()));
  // The key press merely starts the paste. The text arrives through a later clipboard callback, so
  // reading the field right away could be too early.
  SendKey(widget, GDK_v, GDK_CONTROL_MASK);
  // The paste asked the clipboard first; once this later request is answered, so was the paste.
  g_free(gtk_clipboard_wait_for_text(clipboard));
  // Handles events still queued, so that the caller reads a settled field.
  widgets::Application().ProcessMessages();
}

// Each row sets a start text, puts the caret at the end, acts and compares, once for each index
// field. As the text is set anew every time, rows do not depend on one another.
TEST_F(Form1Test, IndexFieldsTakeAtMostFiveDigits) {
  auto form = CreateForm1();
  ShowAndWait(*form);
  struct Case {
    const char* what;
    const char* start;
    std::function<void(GtkWidget*)> action;
    const char* expected;
  };
  // Input is taken or refused as a whole: pasting 12a after 0 leaves 0 and does not yield 012. A
  // leading zero is kept, so typing 42 after 0 gives 042. An empty field is allowed.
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

// Read-only concerns the user alone: the program can still set the text. The test first tries to
// change it by keys, then checks that selecting and copying still work.
TEST_F(Form1Test, MemoRefusesTypingButSelectsAndCopies) {
  auto form = CreateForm1();
  ShowAndWait(*form);
  const std::string notes = "First line\nSecond line";
  form->Memo1->SetText(notes);
  GtkWidget* view = GTK_WIDGET(form->Memo1->TextView());
  gtk_widget_grab_focus(view);
  // Covers the separate ways to edit: inserting, deleting on either side of the caret and breaking
  // the line.
  TypeText(view, "typed");
  SendKey(view, GDK_BackSpace);
  SendKey(view, GDK_Delete);
  SendKey(view, GDK_Return);
  EXPECT_EQ(form->Memo1->Text(), notes);

  SendKey(view, GDK_a, GDK_CONTROL_MASK);
  GtkTextIter start;
  GtkTextIter end;
  // The call returns false when nothing is selected, so the checks of both ends make sense only
  // after it succeeds.
  ASSERT_TRUE(gtk_text_buffer_get_selection_bounds(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)),
                                                   &start, &end));
  EXPECT_TRUE(gtk_text_iter_is_start(&start));
  EXPECT_TRUE(gtk_text_iter_is_end(&end));
  SendKey(view, GDK_c, GDK_CONTROL_MASK);
  gchar* copied = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  // A null result becomes an empty string, so a failed copy shows as a mismatch and no string is
  // built from null.
  EXPECT_EQ(std::string(copied != nullptr ? copied : ""), notes);
  g_free(copied);
}

TEST_F(Form1Test, TabRunsThroughTheFieldsPicturesGroupAndNotesAndBack) {
  auto form = CreateForm1();
  ShowAndWait(*form);
  // The group is entered at its first button, which is the selected one on a fresh form.
  GtkWidget* first_item = GTK_WIDGET(form->RadioGroup1->Buttons()[0]);
  // The order of a run's steps; the read-only notes last, left by Tab like any other field.
  const std::vector<GtkWidget*> kOrder = {
      form->Edit1->Widget(),  form->Image2->Widget(),
      form->Image3->Widget(), form->Edit2->Widget(),
      form->Edit3->Widget(),  first_item,
      form->Image4->Widget(), GTK_WIDGET(form->Memo1->TextView())};
  gtk_widget_grab_focus(kOrder[0]);
  // The modulo closes the circle: with eight stops, step 8 presses Tab on the notes, index 7, and
  // expects Edit1, index 0.
  for (size_t i = 1; i <= kOrder.size(); ++i) {
    SendKey(kOrder[i - 1], GDK_Tab);
    EXPECT_TRUE(gtk_widget_is_focus(kOrder[i % kOrder.size()])) << "Tab, step " << i;
  }
  // Starts on Edit1, where the forward walk ended: step 8 goes from index 0 to 7, and step 1 from
  // index 1 to 0. The counter stops above zero because it is unsigned, and i - 1 must stay valid.
  for (size_t i = kOrder.size(); i > 0; --i) {
    // X reports Shift+Tab as a keysym of its own, not as Tab with a modifier.
    SendKey(kOrder[i % kOrder.size()], GDK_ISO_Left_Tab, GDK_SHIFT_MASK);
    EXPECT_TRUE(gtk_widget_is_focus(kOrder[i - 1])) << "Shift+Tab, step " << i;
  }
  // The logo is no button.
  EXPECT_FALSE(gtk_widget_get_can_focus(form->Image1->Widget()));
}

// Each row sends one key to one control and looks at the dialog it brings up. The last two rows
// are the counterpart: a key without a meaning there, and Return with Ctrl held, must do nothing.
TEST_F(Form1Test, SpaceOrReturnOnAPictureAndReturnInAFieldDoWhatAClickDoes) {
  auto form = CreateForm1();
  ShowAndWait(*form);
  using Kind = ScriptedDialogs::Kind;
  struct Case {
    const char* what;
    widgets::TControl* control;
    guint key;
    GdkModifierType modifiers;
    std::optional<Kind> call;  // the dialog that the key brings up, if any
  };
  const Case kCases[] = {
      {"Space on the lexicon picture", form->Image2, GDK_space, {}, Kind::kFileDialog},
      {"Return on the lexicon picture", form->Image2, GDK_Return, {}, Kind::kFileDialog},
      {"keypad Enter on the source picture", form->Image3, GDK_KP_Enter, {}, Kind::kFileDialog},
      {"Space on Run", form->Image4, GDK_space, {}, Kind::kMessage},
      {"Return in the phrase", form->Edit1, GDK_Return, {}, Kind::kMessage},
      {"Return in Pass 2", form->Edit3, GDK_Return, {}, Kind::kMessage},
      {"a letter on the lexicon picture", form->Image2, GDK_a, {}, std::nullopt},
      {"Ctrl+Return on Run", form->Image4, GDK_Return, GDK_CONTROL_MASK, std::nullopt},
  };
  for (const Case& c : kCases) {
    // The recorded calls pile up over the rows, so a row is judged by the growth since this point.
    const size_t before = dialogs_.Calls().size();
    gtk_widget_grab_focus(c.control->Widget());
    SendKey(c.control->Widget(), c.key, c.modifiers);
    if (!c.call) {
      EXPECT_EQ(dialogs_.Calls().size(), before) << c.what;
      continue;
    }
    // Exactly one new call is wanted. This also makes sure that the last entry, read below,
    // belongs to this row.
    ASSERT_EQ(dialogs_.Calls().size(), before + 1) << c.what;
    const ScriptedDialogs::Call& call = dialogs_.Calls().back();
    EXPECT_EQ(call.kind, *c.call) << c.what;
    if (call.kind == Kind::kMessage) {
      // Nothing is chosen yet: the run refuses, as after a click on Run.
      EXPECT_EQ(call.text, "Load TLex and Source File first.") << c.what;
    } else {
      // Both pictures open a file dialog, so the filters tell them apart: the lexicon dialog has
      // one and the source dialog has none.
      const bool lexicon = c.control == form->Image2;
      EXPECT_EQ(call.request.filters.empty(), !lexicon) << c.what;
    }
  }
}

// One string serves as both tooltip and accessible name. The description must exist and say
// something else, or a screen reader would read the same words twice.
TEST_F(Form1Test, PicturesAreAnnouncedAsButtonsWithNamesAndTooltips) {
  auto form = CreateForm1();
  struct Case {
    widgets::TImage* image;
    const char* tip;
  };
  const Case kCases[] = {
      {form->Image2, "Choose the lexicon"},
      {form->Image3, "Choose the file to encrypt or decrypt"},
      {form->Image4, "Run"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.image->Name());
    EXPECT_EQ(c.image->Hint(), c.tip);
    EXPECT_EQ(c.image->AccessibleName(), c.tip);
    EXPECT_FALSE(c.image->AccessibleDescription().empty());
    EXPECT_NE(c.image->AccessibleDescription(), c.tip);
    EXPECT_EQ(atk_object_get_role(gtk_widget_get_accessible(c.image->Widget())),
              ATK_ROLE_PUSH_BUTTON);
    EXPECT_TRUE(gtk_widget_get_can_focus(c.image->Widget()));
  }
  // The fields are named for what they hold, not by their hints.
  EXPECT_EQ(form->Edit1->AccessibleName(), "Mnemonic phrase");
  EXPECT_EQ(form->Edit2->AccessibleName(), "Pass 1 initial index");
  EXPECT_EQ(form->Edit3->AccessibleName(), "Pass 2 initial index");
  // Image1 does nothing when clicked, so it has no tooltip.
  EXPECT_EQ(form->Image1->Hint(), "");
}

// Focus on a picture shows along its edge and nowhere else, and goes with the focus.
TEST_F(Form1Test, AFocusedPictureShowsItsFocusAlongItsEdge) {
  auto form = CreateForm1();
  ShowAndWait(*form);
  for (widgets::TImage* image : {form->Image2, form->Image3, form->Image4}) {
    SCOPED_TRACE(image->Name());
    const GtkAllocation box = AllocationOf(image->Widget());
    // Samples the top and bottom rows over the full width of the box, two pixels for each x. The
    // left and right sides are not read.
    auto edge = [&] {
      std::vector<widgets::TColor> pixels;
      for (int x = box.x; x < box.x + box.width; ++x) {
        pixels.push_back(PixelAt(GTK_WIDGET(form->Window()), x, box.y));
        pixels.push_back(PixelAt(GTK_WIDGET(form->Window()), x, box.y + box.height - 1));
      }
      return pixels;
    };
    // Takes the first pixel beyond the box on the left and on the right, at half height, where a
    // focus mark drawn too wide would show.
    auto outside = [&] {
      return std::vector<widgets::TColor>{
          PixelAt(GTK_WIDGET(form->Window()), box.x - 1, box.y + box.height / 2),
          PixelAt(GTK_WIDGET(form->Window()), box.x + box.width, box.y + box.height / 2)};
    };
    // The focus goes elsewhere first, so that the plain pixels recorded below are those of an
    // unfocused picture.
    gtk_widget_grab_focus(form->Edit1->Widget());
    ASSERT_TRUE(WaitUntil([&] { return !gtk_widget_has_focus(image->Widget()); }));
    widgets::Application().ProcessMessages();
    const std::vector<widgets::TColor> plain_edge = edge();
    const std::vector<widgets::TColor> plain_outside = outside();
    gtk_widget_grab_focus(image->Widget());
    EXPECT_TRUE(WaitUntil([&] { return edge() != plain_edge; })) << "no focus indication";
    // Compared after the edge has changed, when the focus mark is known to be drawn.
    EXPECT_EQ(outside(), plain_outside);
    gtk_widget_grab_focus(form->Edit1->Widget());
    // The edge must match its first state pixel for pixel, so a partly erased mark fails too.
    EXPECT_TRUE(WaitUntil([&] { return edge() == plain_edge; })) << "the indication stayed";
  }
}

}  // namespace
}  // namespace torvek::testing
