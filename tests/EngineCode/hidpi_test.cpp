// SPDX-License-Identifier: GPL-3.0-or-later
// The window on a 144 pixels per inch screen: everything 1.5 times the described pixels.
#include <gtest/gtest.h>

#include "form1_fixture.h"
#include "gui_test_support.h"
#include "widgets/screen.h"

namespace torvek::testing {
namespace {

TEST_F(Form1Test, ScaledByOneAndAHalfOnA144DpiScreen) {
  // run_in_xvfb.sh --dpi 144 starts this program's X server.
  ASSERT_EQ(widgets::ScreenPixelsPerInch(), 144);
  auto form = CreateForm1();
  ShowAndWait(*form);
  EXPECT_EQ(form->PixelsPerInch(), 144);
  ExpectLayout(*form, 144);
  // The radio group's side margins of 6 grow alike.
  GtkWidget* margins =
      gtk_widget_get_parent(gtk_widget_get_parent(GTK_WIDGET(form->RadioGroup1->Buttons()[0])));
  guint left = 0;
  guint right = 0;
  gtk_alignment_get_padding(GTK_ALIGNMENT(margins), nullptr, nullptr, &left, &right);
  EXPECT_EQ(left, 9U);
  EXPECT_EQ(right, 9U);
  // Stretched pictures fill their larger boxes; the Run picture keeps its stored size.
  struct Case {
    widgets::TImage* image;
    int width;
    int height;
  };
  const Case kCases[] = {
      {form->Image1, 195, 195}, {form->Image2, 135, 135}, {form->Image4, 65, 40}};
  for (const Case& c : kCases) {
    GdkPixbuf* shown =
        gtk_image_get_pixbuf(GTK_IMAGE(gtk_bin_get_child(GTK_BIN(c.image->Widget()))));
    ASSERT_NE(shown, nullptr) << c.image->Name();
    EXPECT_EQ(gdk_pixbuf_get_width(shown), c.width) << c.image->Name();
    EXPECT_EQ(gdk_pixbuf_get_height(shown), c.height) << c.image->Name();
  }
}

}  // namespace
}  // namespace torvek::testing
