// SPDX-License-Identifier: GPL-3.0-or-later
// Where the screen's resolution comes from: the desktop's font setting first, else the X server.
#include "widgets/screen.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

namespace torvek::testing {
namespace {

TEST(ScreenPixelsPerInch, FollowsTheDesktopSettingElseTheServer) {
  // run_in_xvfb.sh starts this program's X server at 96 dots per inch.
  constexpr int kServerPpi = 96;
  struct Case {
    int xft_dpi;  // as XSETTINGS announces it, in 1/1024 dots per inch; -1 for none
    int expected;
  };
  const Case kCases[] = {{-1, kServerPpi}, {144 * 1024, 144}, {120 * 1024, 120}, {-1, kServerPpi}};
  for (const Case& c : kCases) {
    g_object_set(gtk_settings_get_default(), "gtk-xft-dpi", c.xft_dpi, nullptr);
    EXPECT_EQ(widgets::ScreenPixelsPerInch(), c.expected) << c.xft_dpi;
  }
}

}  // namespace
}  // namespace torvek::testing
