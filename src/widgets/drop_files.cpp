// SPDX-License-Identifier: GPL-3.0-or-later
// Receiving dropped files as URI lists and turning them into local paths.
#include "widgets/drop_files.h"

#include <memory>

#include "widgets/application.h"

namespace torvek::widgets {

namespace {

struct DropTarget {
  TComponent* sender;
  TDropFilesEvent handler;
};

void OnDragDataReceived(GtkWidget* /*widget*/, GdkDragContext* /*context*/, gint /*x*/, gint /*y*/,
                        GtkSelectionData* data, guint /*info*/, guint /*time*/, gpointer self) {
  std::vector<std::string> uris;
  if (gchar** list = gtk_selection_data_get_uris(data)) {
    for (gchar** uri = list; *uri != nullptr; ++uri) {
      uris.emplace_back(*uri);
    }
    g_strfreev(list);
  }
  const std::vector<std::string> names = FileNamesFromUris(uris);
  if (names.empty()) {
    return;
  }
  auto* target = static_cast<DropTarget*>(self);
  Application().HandleEvent([&] { target->handler(target->sender, names); });
}

void FreeDropTarget(gpointer self, GClosure* /*closure*/) { delete static_cast<DropTarget*>(self); }

}  // namespace

std::vector<std::string> FileNamesFromUris(const std::vector<std::string>& uris) {
  std::vector<std::string> names;
  for (const std::string& uri : uris) {
    if (gchar* name = g_filename_from_uri(uri.c_str(), nullptr, nullptr)) {
      names.emplace_back(name);
      g_free(name);
    }
  }
  return names;
}

void AcceptDroppedFiles(GtkWidget* widget, TComponent* sender, TDropFilesEvent handler) {
  // DEFAULT_ALL asks for the data on a drop and finishes the drag whatever the handler does.
  gtk_drag_dest_set(widget, GTK_DEST_DEFAULT_ALL, nullptr, 0, GDK_ACTION_COPY);
  gtk_drag_dest_add_uri_targets(widget);
  auto target = std::make_unique<DropTarget>(DropTarget{sender, std::move(handler)});
  g_signal_connect_data(widget, "drag-data-received", G_CALLBACK(OnDragDataReceived),
                        target.release(), FreeDropTarget, GConnectFlags(0));
}

}  // namespace torvek::widgets
