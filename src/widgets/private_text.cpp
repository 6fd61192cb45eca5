// SPDX-License-Identifier: GPL-3.0-or-later
// The selection of a secret field, kept from every requester.
#include "widgets/private_text.h"

#include <string_view>

namespace torvek::widgets {

namespace {

constexpr char kPrivate[] = "torvek-private-text";
constexpr char kRefusing[] = "torvek-refuses-private-selections";

// GTK answers every request for a selection that the program owns through one hidden widget of
// the display's, whose "selection-get" handler asks the owner (an entry, for PRIMARY) for its
// text. Run after it, this takes the text back out when the owner is a secret field: the
// requester, another program or this one, is refused.
void RefuseSecretSelection(GtkWidget* widget, GtkSelectionData* data, guint /*info*/,
                           guint /*time*/, gpointer /*unused*/) {
  if (gtk_selection_data_get_selection(data) != GDK_SELECTION_PRIMARY) return;
  GObject* owner = gtk_clipboard_get_owner(gtk_widget_get_clipboard(widget, GDK_SELECTION_PRIMARY));
  if (owner == nullptr || g_object_get_data(owner, kPrivate) == nullptr) return;
  gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8, nullptr, -1);
}

// GTK keeps that widget as the display's data under this key (GTK+ 2, which no longer changes)
// and makes it at the first claim of any selection: a claim of a selection of our own makes it
// now, before the field can claim PRIMARY.
constexpr char kClipboardWidget[] = "gtk-clipboard-widget";

GtkWidget* ClipboardWidget(GdkDisplay* display) {
  auto* widget = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(display), kClipboardWidget));
  if (widget != nullptr) return widget;
  GtkClipboard* scratch =
      gtk_clipboard_get_for_display(display, gdk_atom_intern_static_string("_TORVEK_SCRATCH"));
  static const GtkTargetEntry kTarget{const_cast<char*>("TEXT"), 0, 0};
  gtk_clipboard_set_with_data(
      scratch, &kTarget, 1, [](GtkClipboard*, GtkSelectionData*, guint, gpointer) {}, nullptr,
      nullptr);
  gtk_clipboard_clear(scratch);
  return static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(display), kClipboardWidget));
}

// Copy and cut are action signals bound to Ctrl+C, Ctrl+X and their menu items.
void Refuse(GtkEntry* entry, gpointer signal) {
  g_signal_stop_emission_by_name(entry, static_cast<const char*>(signal));
}

void OnDragDataGet(GtkWidget* entry, GdkDragContext* /*context*/, GtkSelectionData* /*data*/,
                   guint /*info*/, guint /*time*/, gpointer /*data*/) {
  g_signal_stop_emission_by_name(entry, "drag-data-get");
}

// The entry's menu names each item's action in its "gtk-signal" data.
void OnPopulatePopup(GtkEntry* /*entry*/, GtkMenu* menu, gpointer /*data*/) {
  GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* item = items; item != nullptr; item = item->next) {
    const auto* action =
        static_cast<const char*>(g_object_get_data(G_OBJECT(item->data), "gtk-signal"));
    if (action != nullptr && (std::string_view(action) == "copy-clipboard" ||
                              std::string_view(action) == "cut-clipboard")) {
      gtk_widget_destroy(GTK_WIDGET(item->data));
    }
  }
  g_list_free(items);
}

}  // namespace

bool KeepTextPrivate(GtkEntry* entry) {
  g_object_set_data(G_OBJECT(entry), kPrivate, GINT_TO_POINTER(1));
  g_signal_connect(entry, "copy-clipboard", G_CALLBACK(Refuse),
                   const_cast<char*>("copy-clipboard"));
  g_signal_connect(entry, "cut-clipboard", G_CALLBACK(Refuse), const_cast<char*>("cut-clipboard"));
  g_signal_connect(entry, "drag-data-get", G_CALLBACK(OnDragDataGet), nullptr);
  g_signal_connect_after(entry, "populate-popup", G_CALLBACK(OnPopulatePopup), nullptr);
  GtkWidget* clipboard_widget = ClipboardWidget(gtk_widget_get_display(GTK_WIDGET(entry)));
  if (clipboard_widget == nullptr) return false;
  if (g_object_get_data(G_OBJECT(clipboard_widget), kRefusing) == nullptr) {
    g_object_set_data(G_OBJECT(clipboard_widget), kRefusing, GINT_TO_POINTER(1));
    g_signal_connect_after(clipboard_widget, "selection-get", G_CALLBACK(RefuseSecretSelection),
                           nullptr);
  }
  return true;
}

}  // namespace torvek::widgets
