// SPDX-License-Identifier: GPL-3.0-or-later
// The window at 96 pixels per inch: where it stands, every control at its pixels, and resizing.
#include <gtest/gtest.h>

#include <cstdlib>

#include "form1_fixture.h"
#include "gui_test_support.h"

namespace torvek::testing {
namespace {

// Shows the form on screen and compares the widgets' real allocations with expected pixel values,
// at first display and again after changes. Each test creates its own form and calls ShowAndWait
// before it measures, because GTK gives widgets their allocations only once the window is laid
// out. Later changes reach the screen through events, so the tests poll with WaitUntil instead of
// reading the result straight away.
TEST_F(Form1Test, EveryControlAtItsDescribedPixels) {
  auto form = CreateForm1();
  ShowAndWait(*form);
  EXPECT_EQ(form->PixelsPerInch(), 96);
  ExpectLayout(*form, 96);
  gint x = 0;
  gint y = 0;
  gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(form->Window())), &x, &y);
  EXPECT_EQ(x, 599);
  EXPECT_EQ(y, 235);
}

TEST_F(Form1Test, RadioButtonsShareTheGroupsInnerAreaOnePerLine) {
  auto form = CreateForm1();
  ShowAndWait(*form);
  const auto& buttons = form->RadioGroup1->Buttons();
  ASSERT_EQ(buttons.size(), 2U);
  const GtkAllocation first = AllocationOf(GTK_WIDGET(buttons[0]));
  const GtkAllocation second = AllocationOf(GTK_WIDGET(buttons[1]));
  // Two levels above the button is the container whose allocation serves as the inner area for the
  // checks below.
  const GtkAllocation inner =
      AllocationOf(gtk_widget_get_parent(gtk_widget_get_parent(GTK_WIDGET(buttons[0]))));
  EXPECT_EQ(first.x, inner.x + 6);
  // The width loses 6 pixels on the left and 6 on the right, so an inner width of 100 would give
  // buttons of 88.
  EXPECT_EQ(first.width, inner.width - 12);
  EXPECT_EQ(second.x, first.x);
  EXPECT_EQ(second.width, first.width);
  // An odd inner height leaves one pixel to one of them.
  EXPECT_LE(std::abs(second.height - first.height), 1);
  EXPECT_EQ(second.y, first.y + first.height);
  // With the check above, this rules out a gap or an overlap: an inner height of 41 must split
  // into 20 and 21.
  EXPECT_EQ(first.height + second.height, inner.height);
}

TEST_F(Form1Test, ResizingLeavesEveryControlInPlace) {
  auto form = CreateForm1();
  ShowAndWait(*form);
  GtkWidget* window = GTK_WIDGET(form->Window());
  struct Case {
    int width;
    int height;
  };
  const Case kCases[] = {{800, 600}, {400, 300}, {542, 387}};
  for (const Case& c : kCases) {
    gtk_window_resize(form->Window(), c.width, c.height);
    // A resize is only a request, so the controls are compared once the window has really taken
    // the new size.
    ASSERT_TRUE(WaitUntil([&] {
      const GtkAllocation now = AllocationOf(window);
      return now.width == c.width && now.height == c.height;
    })) << c.width
        << "x" << c.height;
    for (const DesignBounds& row : ControlTable()) {
      auto* control = dynamic_cast<widgets::TControl*>(form->FindComponent(row.name));
      const GtkAllocation shown = AllocationOf(control->Widget());
      EXPECT_EQ((widgets::TBounds{shown.x, shown.y, shown.width, shown.height}), row.bounds)
          << row.name << " at " << c.width << "x" << c.height;
    }
  }
  // Larger, but still inside the 1280 x 1024 screen, where its pixels can be read back.
  gtk_window_resize(form->Window(), 660, 500);
  ASSERT_TRUE(WaitUntil([&] { return AllocationOf(window).width == 660; }));
  // The point lies 10 pixels inside the new right and bottom edges. Painting follows allocation,
  // hence a second wait.
  EXPECT_TRUE(WaitUntil([&] { return PixelAt(window, 650, 490) == widgets::clGray; }));
}

TEST_F(Form1Test, LabelsKeepTheirSizeForLongCaptions) {
  auto form = CreateForm1();
  ShowAndWait(*form);
  form->Label4->SetCaption(std::string(200, 'W'));
  form->Label1->SetCaption(std::string(200, 'W'));
  widgets::Application().ProcessMessages();
  GtkWidget* window = GTK_WIDGET(form->Window());
  EXPECT_TRUE(WaitUntil([&] {
    const GtkAllocation label4 = AllocationOf(form->Label4->Widget());
    const GtkAllocation label1 = AllocationOf(form->Label1->Widget());
    return label4.width == 152 && label4.height == 19 && label1.width == 225;
  }));
  // Past Label1's right edge lies the gray window, not more of the caption.
  EXPECT_EQ(PixelAt(window, 284, 142), widgets::clGray);
}

}  // namespace
}  // namespace torvek::testing
