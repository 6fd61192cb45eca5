// SPDX-License-Identifier: GPL-3.0-or-later
// Resolution lookup on the default GDK screen.
#include "widgets/screen.h"

#include <gdk/gdk.h>

#include <cmath>

namespace torvek::widgets {

int ScreenPixelsPerInch() {
  GdkScreen* screen = gdk_screen_get_default();
  if (screen == nullptr) {
    return kDesignPixelsPerInch;
  }
  // GTK copies the desktop's font resolution here; -1 when no settings daemon announced one.
  const double font_dpi = gdk_screen_get_resolution(screen);
  if (font_dpi > 0) {
    return static_cast<int>(std::lround(font_dpi));
  }
  const int width_mm = gdk_screen_get_width_mm(screen);
  if (width_mm <= 0) {
    return kDesignPixelsPerInch;
  }
  // The server keeps whole millimetres, so 144 dpi over 1280 pixels comes back as 143.9.
  return static_cast<int>(std::lround(gdk_screen_get_width(screen) * 25.4 / width_mm));
}

}  // namespace torvek::widgets
