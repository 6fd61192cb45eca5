// SPDX-License-Identifier: GPL-3.0-or-later
// A secret field: its selection is offered to no one, copy and cut do nothing and are not in its
// menu, and pasting into it still works.
#include "widgets/private_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui_test_support.h"

namespace torvek::testing {
namespace {

// A shown window holding one entry, with `text` in it.
struct EntryWindow {
  explicit EntryWindow(bool secret, const char* text) {
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    entry = GTK_ENTRY(gtk_entry_new());
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(entry));
    if (secret) {
      EXPECT_TRUE(widgets::KeepTextPrivate(entry));
    }
    gtk_widget_show_all(window);
    gtk_entry_set_text(entry, text);
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  }
  ~EntryWindow() { gtk_widget_destroy(window); }
  EntryWindow(const EntryWindow&) = delete;
  EntryWindow& operator=(const EntryWindow&) = delete;

  GtkWidget* window;
  GtkEntry* entry;
};

std::string Text(GdkAtom selection) {
  gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(selection));
  const std::string result = text != nullptr ? text : "<nothing>";
  g_free(text);
  return result;
}

TEST(PrivateText, TheSelectionIsOfferedToNoOne) {
  for (const bool secret : {false, true}) {
    EntryWindow field(secret, "river stone lantern");
    // Selected as a focus by Tab selects it, or as a drag of the mouse does.
    gtk_editable_select_region(GTK_EDITABLE(field.entry), 0, -1);
    EXPECT_EQ(Text(GDK_SELECTION_PRIMARY), secret ? "<nothing>" : "river stone lantern");
    gtk_editable_select_region(GTK_EDITABLE(field.entry), 6, 11);
    EXPECT_EQ(Text(GDK_SELECTION_PRIMARY), secret ? "<nothing>" : "stone");
    // The field keeps showing its selection, so that typing replaces it as ever.
    int start = 0;
    int end = 0;
    EXPECT_TRUE(gtk_editable_get_selection_bounds(GTK_EDITABLE(field.entry), &start, &end));
    EXPECT_EQ(start, 6);
    EXPECT_EQ(end, 11);
  }
}

TEST(PrivateText, CopyAndCutDoNothingAndPasteWorks) {
  EntryWindow field(true, "river stone");
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "before", -1);
  gtk_editable_select_region(GTK_EDITABLE(field.entry), 0, -1);
  g_signal_emit_by_name(field.entry, "copy-clipboard");
  EXPECT_EQ(Text(GDK_SELECTION_CLIPBOARD), "before");
  g_signal_emit_by_name(field.entry, "cut-clipboard");
  EXPECT_EQ(Text(GDK_SELECTION_CLIPBOARD), "before");
  EXPECT_STREQ(gtk_entry_get_text(field.entry), "river stone");
  gtk_editable_select_region(GTK_EDITABLE(field.entry), 11, 11);
  gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), " lantern", -1);
  g_signal_emit_by_name(field.entry, "paste-clipboard");
  // The paste arrives through the event loop.
  EXPECT_TRUE(WaitUntil(
      [&] { return std::string(gtk_entry_get_text(field.entry)) == "river stone lantern"; }));
}

TEST(PrivateText, TheMenuOffersNeitherCopyNorCut) {
  EntryWindow field(true, "river stone");
  GtkWidget* menu = gtk_menu_new();
  for (const char* action : {"cut-clipboard", "copy-clipboard", "paste-clipboard"}) {
    GtkWidget* item = gtk_menu_item_new_with_label(action);
    g_object_set_data(G_OBJECT(item), "gtk-signal", const_cast<char*>(action));
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  g_signal_emit_by_name(field.entry, "populate-popup", menu);
  std::vector<std::string> left;
  GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* item = items; item != nullptr; item = item->next) {
    left.emplace_back(gtk_menu_item_get_label(GTK_MENU_ITEM(item->data)));
  }
  g_list_free(items);
  EXPECT_EQ(left, std::vector<std::string>{"paste-clipboard"});
  gtk_widget_destroy(menu);
}

}  // namespace
}  // namespace torvek::testing
