// SPDX-License-Identifier: GPL-3.0-or-later
// Lookup of compiled-in resources.
#include "widgets/resources.h"

#include <gio/gio.h>

#include "base/exception.h"

namespace torvek::widgets {

// Fetches registered GResource data by path, as text or as a picture. A failed text lookup gives
// nullopt, while a failed picture load throws with the reason that GdkPixbuf gave.
std::optional<std::string> LoadResourceText(const std::string& path) {
  GBytes* bytes = g_resources_lookup_data(path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (bytes == nullptr) {
    return std::nullopt;
  }
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  // Copies by length, so zero bytes inside the data survive, and does so before the bytes are
  // released.
  std::string text(data, size);
  g_bytes_unref(bytes);
  return text;
}

GObjectPtr<GdkPixbuf> LoadResourcePixbuf(const std::string& path) {
  GError* error = nullptr;
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_resource(path.c_str(), &error);
  if (pixbuf == nullptr) {
    // The message is copied first because clearing the error frees it.
    const std::string reason = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    throw Exception(Format("Unable to load picture \"%s\": %s", path.c_str(), reason.c_str()));
  }
  return GObjectPtr<GdkPixbuf>(pixbuf);
}

}  // namespace torvek::widgets
