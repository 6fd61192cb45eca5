// SPDX-License-Identifier: GPL-3.0-or-later
// Files dropped on a window from a file manager: the drop target and the names that it hands on.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "widgets/control.h"

namespace torvek::widgets {

// The handler of a drop; the sender is the form, the names are local paths in the dropped order.
using TDropFilesEvent =
    std::function<void(TComponent* sender, const std::vector<std::string>& file_names)>;

// The local paths of a list of URIs; a URI that names no local file is left out.
std::vector<std::string> FileNamesFromUris(const std::vector<std::string>& uris);

// Makes the widget accept dropped files; each drop with at least one local file runs the handler
// as an event, errors going to the error dialog. The handler lives as long as the widget.
void AcceptDroppedFiles(GtkWidget* widget, TComponent* sender, TDropFilesEvent handler);

}  // namespace torvek::widgets
