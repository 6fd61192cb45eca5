// SPDX-License-Identifier: GPL-3.0-or-later
// Ownership of one GObject reference, so that every g_object_ref has its unref on every path.
#pragma once

#include <glib-object.h>

#include <memory>

namespace torvek::widgets {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};

template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

}  // namespace torvek::widgets
