// SPDX-License-Identifier: GPL-3.0-or-later
// A picture as assistive technologies reach it: a push button with a "click" action that does what
// a click does.
#pragma once

#include <gtk/gtk.h>

namespace torvek::widgets {

class TImage;

// Gives the accessible object of `event_box`, which must not have been asked for yet, the action
// interface: one action, "click", while the picture has a click handler, which runs
// image->Click() from an idle callback, as GTK's own buttons do, so that the assistive tool's call
// returns before a dialog that the click opens has closed. A click is refused, as the mouse's would
// be, while the picture is insensitive or hidden or another window holds the grab (a modal
// dialog). The accessible object derives from the one that the accessibility implementation
// (GAIL, loaded as a GTK module) gives every event box; without one loaded there is nothing to
// derive from, and nothing is done. `image` must outlive the widget, as a form's controls do.
void GiveClickAction(GtkWidget* event_box, TImage* image);

}  // namespace torvek::widgets
