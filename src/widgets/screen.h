// SPDX-License-Identifier: GPL-3.0-or-later
// The screen's resolution, against which forms laid out at 96 pixels per inch are scaled.
#pragma once

namespace torvek::widgets {

inline constexpr int kDesignPixelsPerInch = 96;

// The font resolution that the desktop set (Xft/DPI through XSETTINGS) when there is one, else the
// resolution that the X server reports for the screen; kDesignPixelsPerInch when neither is known.
int ScreenPixelsPerInch();

}  // namespace torvek::widgets
