// SPDX-License-Identifier: GPL-3.0-or-later
// An edit field whose text is secret (the phrase): shown, typed and pasted into as ever, but never
// handed to another program. GTK otherwise offers a selection to every X client as the PRIMARY
// selection (clipboard managers keep a history of it on disk), copies and cuts it to CLIPBOARD,
// and lets it be dragged out.
#pragma once

#include <gtk/gtk.h>

namespace torvek::widgets {

// From now on a request for the entry's selection is refused, copy and cut do nothing and are not
// in its menu, and a drag out of it carries nothing. False when the selection could not be
// guarded (a toolkit that keeps its selections otherwise); the rest holds all the same.
bool KeepTextPrivate(GtkEntry* entry);

}  // namespace torvek::widgets
