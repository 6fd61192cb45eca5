// SPDX-License-Identifier: GPL-3.0-or-later
// A fresh start: every control's text and settings, the colours of FormCreate, the pictures and
// icon, and the dialogs' settings.
#include <gtest/gtest.h>

#include "form1_fixture.h"
#include "gui_test_support.h"

namespace torvek::testing {
namespace {

using widgets::TColor;

// Compares a newly created form with fixed expectations, mostly through tables whose rows name a
// control and its values. Tests of texts, order, settings, pictures and dialogs read properties
// and need no shown window. The colour and hint tests show the form first, because they read
// pixels back from it. TextOf lets the text table treat edits, labels and memos alike by trying
// each type in turn.
std::string TextOf(widgets::TComponent* component) {
  if (auto* edit = dynamic_cast<widgets::TEdit*>(component)) {
    return edit->Text();
  }
  if (auto* label = dynamic_cast<widgets::TCustomLabel*>(component)) {
    return label->Caption();
  }
  if (auto* memo = dynamic_cast<widgets::TMemo*>(component)) {
    return memo->Text();
  }
  // The recorded failure matters because the empty string is also the expected text of Edit1 and
  // Memo1, so the return value alone could pass.
  ADD_FAILURE() << component->Name() << " has no text";
  return "";
}

TEST_F(Form1Test, FreshStartShowsTheStartTexts) {
  auto form = CreateForm1();
  struct Case {
    const char* name;
    const char* text;
  };
  const Case kCases[] = {
      {"Edit1", ""},
      {"Edit2", "0"},
      {"Edit3", "0"},
      {"StaticText1", "Initial Index"},
      {"StaticText2", "Pass 1"},
      {"StaticText3", "Pass 2"},
      {"StaticText4", "TLex - "},
      {"StaticText5", "Title - "},
      {"StaticText6", "Created By - "},
      {"StaticText7", "Author's Notes "},
      {"Memo1", ""},
      {"Label1", "[No Lexecon Selected]"},
      {"Label2", "[No Lexecon Selected]"},
      {"Label3", "[No Lexecon Selected]"},
      {"StaticText8", "Source File - "},
      {"StaticText9", "File Size - "},
      {"Label4", "[No File Selected]"},
      {"Label5", "0"},
      {"StaticText10", "bytes"},
  };
  // A mismatch is reported with the control's name and the loop goes on, so one run shows the
  // other wrong texts as well.
  for (const Case& c : kCases) {
    EXPECT_EQ(TextOf(form->FindComponent(c.name)), c.text) << c.name;
  }
  EXPECT_EQ(form->Caption(), "Torvek V2 Cipher Engine");
  EXPECT_EQ(form->ProgressBar1->Position(), 0);
  EXPECT_EQ(form->RadioGroup1->Caption(), "Cipher Direction");
  EXPECT_EQ(form->RadioGroup1->Items(),
            (std::vector<std::string>{"Forward (Encrypt)", "Backward (Decrypt)"}));
  EXPECT_EQ(form->RadioGroup1->ItemIndex(), 0);
  // Building the form must not bring up a dialog by itself.
  EXPECT_TRUE(dialogs_.Calls().empty());
}

// Expects the 25 rows of the control table followed by the three dialogs, which have no place on
// the form and so no row. Comparing whole lists catches a missing, an extra and a misplaced
// component alike.
TEST_F(Form1Test, ComponentsAreTheTwentyEightInCreationOrder) {
  auto form = CreateForm1();
  std::vector<std::string> names;
  for (const auto& component : form->Components()) {
    names.push_back(component->Name());
  }
  std::vector<std::string> expected;
  for (const DesignBounds& row : ControlTable()) {
    expected.emplace_back(row.name);
  }
  expected.insert(expected.end(), {"OpenTLex", "OpenSource", "SaveOutput"});
  EXPECT_EQ(names, expected);
}

// The tab orders checked here rise from Edit1's 0 to Memo1's 18 in the same sequence that the Tab
// test in the input tests walks through.
TEST_F(Form1Test, FieldSettings) {
  auto form = CreateForm1();
  struct Case {
    widgets::TEdit* edit;
    const char* hint;
    int max_length;
    bool numbers_only;
    int tab_order;
  };
  const Case kCases[] = {{form->Edit1, "Enter Mnemonic Here", 0, false, 0},
                         {form->Edit2, "#####", 5, true, 3},
                         {form->Edit3, "#####", 5, true, 4}};
  for (const Case& c : kCases) {
    EXPECT_EQ(c.edit->TextHint(), c.hint) << c.edit->Name();
    EXPECT_EQ(c.edit->MaxLength(), c.max_length) << c.edit->Name();
    EXPECT_EQ(c.edit->NumbersOnly(), c.numbers_only) << c.edit->Name();
    EXPECT_EQ(c.edit->TabOrder(), c.tab_order) << c.edit->Name();
  }
  EXPECT_TRUE(form->Memo1->ReadOnly());
  EXPECT_EQ(form->Memo1->TabOrder(), 18);
  EXPECT_EQ(form->RadioGroup1->TabOrder(), 16);
  // The pictures that act come between the phrase and the index fields, and Run after the group.
  EXPECT_EQ(form->Image2->TabOrder(), 1);
  EXPECT_EQ(form->Image3->TabOrder(), 2);
  EXPECT_EQ(form->Image4->TabOrder(), 17);
  EXPECT_EQ(form->Image1->TabOrder(), -1);
  // Label5 alone is right-aligned.
  for (widgets::TLabel* label :
       {form->Label1, form->Label2, form->Label3, form->Label4, form->Label5}) {
    gfloat xalign = 0;
    gtk_misc_get_alignment(GTK_MISC(label->Widget()), &xalign, nullptr);
    // The alignment runs from 0 for left to 1 for right. Both ends are exact as floats, so a plain
    // comparison will do.
    EXPECT_EQ(xalign, label == form->Label5 ? 1.0F : 0.0F) << label->Name();
  }
}

TEST_F(Form1Test, PicturesIconAndHandlers) {
  auto form = CreateForm1();
  struct Case {
    widgets::TImage* image;
    int width;
    int height;
    bool stretch;
    bool clickable;
  };
  // The sizes are those of the loaded pictures, not of their places on the form: Image2 holds 512
  // by 512 pixels for a box of 90 by 90, which is why it must be stretched.
  const Case kCases[] = {{form->Image1, 256, 256, true, false},
                         {form->Image2, 512, 512, true, true},
                         {form->Image3, 512, 512, true, true},
                         {form->Image4, 65, 40, false, true}};
  for (const Case& c : kCases) {
    // Stops the test on a missing picture, since the size and alpha queries below need a real one.
    ASSERT_NE(c.image->Picture(), nullptr) << c.image->Name();
    EXPECT_EQ(gdk_pixbuf_get_width(c.image->Picture()), c.width) << c.image->Name();
    EXPECT_EQ(gdk_pixbuf_get_height(c.image->Picture()), c.height) << c.image->Name();
    EXPECT_TRUE(gdk_pixbuf_get_has_alpha(c.image->Picture())) << c.image->Name();
    EXPECT_EQ(c.image->Stretch(), c.stretch) << c.image->Name();
    EXPECT_EQ(c.image->HasOnClick(), c.clickable) << c.image->Name();
  }
  std::vector<int> icon_sizes;
  // The caller frees the list but not the icons in it, which the window still owns.
  GList* icons = gtk_window_get_icon_list(form->Window());
  for (GList* item = icons; item != nullptr; item = item->next) {
    auto* icon = GDK_PIXBUF(item->data);
    // Once an icon is known to be square, its width alone can stand for its size in the list
    // below.
    EXPECT_EQ(gdk_pixbuf_get_width(icon), gdk_pixbuf_get_height(icon));
    icon_sizes.push_back(gdk_pixbuf_get_width(icon));
  }
  g_list_free(icons);
  // The order is checked as well as the sizes: largest first.
  EXPECT_EQ(icon_sizes, (std::vector<int>{256, 48, 40, 32, 24, 20, 16}));
}

TEST_F(Form1Test, DialogSettings) {
  auto form = CreateForm1();
  struct Case {
    widgets::TFileDialog* dialog;
    const char* title;
    const char* filter;
    const char* default_ext;
  };
  // A filter is a description and a pattern joined by a bar. The source and output dialogs have
  // none, as files of any kind may be chosen there.
  const Case kCases[] = {
      {form->OpenTLex, "Open existing file", "Torve V2 Lexicon|*.TLex", ".TLex"},
      {form->OpenSource, "Open existing file", "", ""},
      {form->SaveOutput, "Save file as", "", ""},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.dialog->Title(), c.title) << c.dialog->Name();
    EXPECT_EQ(c.dialog->Filter(), c.filter) << c.dialog->Name();
    EXPECT_EQ(c.dialog->DefaultExt(), c.default_ext) << c.dialog->Name();
    EXPECT_EQ(c.dialog->FileName(), "") << c.dialog->Name();
  }
  // The two open dialogs are left out here; initial_dirs_probe prints where they start.
  EXPECT_EQ(form->SaveOutput->InitialDir(), "");
}

TEST_F(Form1Test, ColoursAsAskedAndAsDrawn) {
  auto form = CreateForm1();
  constexpr TColor kMemoBackground{238, 238, 255};
  struct Case {
    GtkWidget* widget;
    TColor text;
    TColor base;
  };
  // The memo's colours are read from its inner text view, the widget that draws the text, and not
  // from the control's outer widget.
  const Case kCases[] = {
      {form->Edit1->Widget(), widgets::clNavy, widgets::clSkyBlue},
      {form->Edit2->Widget(), widgets::clNavy, widgets::clSkyBlue},
      {form->Edit3->Widget(), widgets::clNavy, widgets::clSkyBlue},
      {GTK_WIDGET(form->Memo1->TextView()), widgets::clNavy, kMemoBackground},
  };
  // The form must be on screen before the checks below, which read the styles in use and then the
  // drawn pixels.
  ShowAndWait(*form);
  for (const Case& c : kCases) {
    GtkStyle* style = gtk_widget_get_style(c.widget);
    EXPECT_EQ(widgets::FromGdkColor(style->text[GTK_STATE_NORMAL]), c.text);
    EXPECT_EQ(widgets::FromGdkColor(style->base[GTK_STATE_NORMAL]), c.base);
  }
  EXPECT_EQ(form->ProgressBar1->Color(), widgets::clNavy);
  GtkWidget* window = GTK_WIDGET(form->Window());
  // Points clear of any text: the gray window, the fields' and the memo's inner right ends.
  EXPECT_EQ(PixelAt(window, 535, 380), widgets::clGray);
  // The points are unscaled, so they fit a screen of 96 pixels per inch. This one lies in Edit1,
  // which spans 136 to 530 across and 2 to 38 down; the next two lie in Edit2 and Memo1.
  EXPECT_EQ(PixelAt(window, 520, 20), widgets::clSkyBlue);
  EXPECT_EQ(PixelAt(window, 426, 66), widgets::clSkyBlue);
  EXPECT_EQ(PixelAt(window, 260, 330), kMemoBackground);
  // The radio group paints its own background.
  EXPECT_NE(PixelAt(window, 300, 292), widgets::clGray);
  // A full bar is drawn in navy, whatever the theme's own bar colour.
  form->ProgressBar1->SetPosition(100);
  // The point is the middle of the bar: 8 + 522 / 2 = 269 and 352 + 20 / 2 = 362. The repaint
  // comes later from the event loop, hence the wait.
  EXPECT_TRUE(WaitUntil([&] { return PixelAt(window, 269, 362) == widgets::clNavy; }));
}

// Measures the hint by counting pixels in three states: empty, with one letter, and empty again.
TEST_F(Form1Test, HintIsDrawnInTheEmptyFieldOnly) {
  auto form = CreateForm1();
  ShowAndWait(*form);
  // Edit1's blinking caret would be counted too.
  gtk_widget_grab_focus(form->Edit2->Widget());
  GtkWidget* window = GTK_WIDGET(form->Window());
  // Counts the pixels that are not the field's background over the hint's stretch of Edit1.
  auto marked_pixels = [&] {
    // Pending events and repaints are carried out first, or the shot could show the field as it
    // was before the last change of text.
    widgets::Application().ProcessMessages();
    gdk_window_process_all_updates();
    // The 200 by 24 area starts at 140, 8 and so stays inside Edit1's box, clear of its edge.
    GdkPixbuf* shot = gdk_pixbuf_get_from_drawable(nullptr, gtk_widget_get_window(window), nullptr,
                                                   140, 8, 0, 0, 200, 24);
    int count = 0;
    const int stride = gdk_pixbuf_get_rowstride(shot);
    const int channels = gdk_pixbuf_get_n_channels(shot);
    const guchar* pixels = gdk_pixbuf_get_pixels(shot);
    for (int y = 0; y < 24; ++y) {
      for (int x = 0; x < 200; ++x) {
        // Rows are reached through the stride because a pixbuf may pad them, so a row need not be
        // 200 times the channel count in bytes.
        const guchar* p = pixels + y * stride + x * channels;
        if (TColor{p[0], p[1], p[2]} != widgets::clSkyBlue) {
          ++count;
        }
      }
    }
    g_object_unref(shot);
    return count;
  };
  const int with_hint = marked_pixels();
  // Proves that a hint is drawn at all; without it the later comparisons would say little.
  EXPECT_GT(with_hint, 50);
  // The hint is drawn but must never count as the field's text.
  EXPECT_EQ(form->Edit1->Text(), "");
  form->Edit1->SetText("x");
  // A lone x marks fewer pixels than the hint, so the count falls once the hint has gone.
  ASSERT_TRUE(WaitUntil([&] { return marked_pixels() < with_hint; }));
  form->Edit1->SetText("");
  // Equality is exact, which holds only while nothing else in the area changes; a caret there
  // would upset it.
  EXPECT_TRUE(WaitUntil([&] { return marked_pixels() == with_hint; }));
}

}  // namespace
}  // namespace torvek::testing
