// SPDX-License-Identifier: GPL-3.0-or-later
// Colours as the window asks for them: RGB triples with the usual library names.
#pragma once

#include <gdk/gdk.h>

#include <cstdint>
#include <string>

namespace torvek::widgets {

struct TColor {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  friend bool operator==(const TColor&, const TColor&) = default;
};

inline constexpr TColor clNavy{0, 0, 128};
inline constexpr TColor clSkyBlue{166, 202, 240};
inline constexpr TColor clGray{128, 128, 128};

constexpr TColor RGBToColor(uint8_t red, uint8_t green, uint8_t blue) { return {red, green, blue}; }

GdkColor ToGdkColor(TColor color);
// GDK keeps 16 bits per channel; the high byte is the 8-bit value that was set.
TColor FromGdkColor(const GdkColor& color);
// Reads "#RRGGBB", the form the stored descriptions use. Throws Exception on anything else.
TColor ParseColor(const std::string& text);

}  // namespace torvek::widgets
