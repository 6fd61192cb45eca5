// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers for tests that drive real GTK windows on the virtual screen that run_in_xvfb.sh starts.
#pragma once

#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "widgets/color.h"
#include "widgets/form.h"

namespace torvek::testing {

// Handles pending events until the predicate holds; false if it never does within a generous
// bound, so that a broken test fails instead of hanging.
bool WaitUntil(const std::function<bool()>& condition);

// Shows the form and waits until it is on the screen, laid out and drawn.
void ShowAndWait(widgets::TForm& form);

// Key press and release delivered through GTK's own dispatch to the focus widget of the widget's
// window, as typing does.
void SendKey(GtkWidget* widget, guint keyval, GdkModifierType modifiers = GdkModifierType(0));
void TypeText(GtkWidget* widget, const std::string& text);

// Position and size of a widget in its toplevel's client area, as laid out.
GtkAllocation AllocationOf(GtkWidget* widget);

// The colour on the screen at a point of the window's client area.
widgets::TColor PixelAt(GtkWidget* window, int x, int y);

// Runs the action on the first modal dialog that appears on the screen while `open` runs (which
// typically blocks in the dialog's own loop until the action answers it).
void WithDialog(const std::function<void(GtkDialog*)>& action, const std::function<void()>& open);

}  // namespace torvek::testing
