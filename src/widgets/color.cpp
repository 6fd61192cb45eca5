// SPDX-License-Identifier: GPL-3.0-or-later
// Conversions between our colours, GDK's and the descriptions' text form.
#include "widgets/color.h"

#include "base/exception.h"

namespace torvek::widgets {

GdkColor ToGdkColor(TColor color) {
  GdkColor result{};
  // 0x101 spreads an 8-bit channel over 16 bits exactly (0xFF -> 0xFFFF).
  result.red = static_cast<guint16>(color.red * 0x101);
  result.green = static_cast<guint16>(color.green * 0x101);
  result.blue = static_cast<guint16>(color.blue * 0x101);
  return result;
}

TColor FromGdkColor(const GdkColor& color) {
  return {static_cast<uint8_t>(color.red >> 8), static_cast<uint8_t>(color.green >> 8),
          static_cast<uint8_t>(color.blue >> 8)};
}

TColor ParseColor(const std::string& text) {
  GdkColor parsed{};
  if (text.size() != 7 || text[0] != '#' || !gdk_color_parse(text.c_str(), &parsed)) {
    throw Exception(Format("Invalid colour \"%s\"", text.c_str()));
  }
  return FromGdkColor(parsed);
}

}  // namespace torvek::widgets
