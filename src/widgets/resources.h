// SPDX-License-Identifier: GPL-3.0-or-later
// Data compiled into the program as GResources: stored descriptions and pictures.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <optional>
#include <string>

#include "widgets/gobject_ptr.h"

namespace torvek::widgets {

// Empty when no resource has that path.
std::optional<std::string> LoadResourceText(const std::string& path);
// Throws Exception when the resource is missing or is not a picture.
GObjectPtr<GdkPixbuf> LoadResourcePixbuf(const std::string& path);

}  // namespace torvek::widgets
