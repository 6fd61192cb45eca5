// SPDX-License-Identifier: GPL-3.0-or-later
// Text access and colours of the multi-line box.
#include "widgets/memo.h"

#include "base/exception.h"

namespace torvek::widgets {

namespace {

GtkTextView* TextViewOf(GtkWidget* scrolled_window) {
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(scrolled_window));
  if (child == nullptr || !GTK_IS_TEXT_VIEW(child)) {
    throw Exception("A memo must hold a text view");
  }
  return GTK_TEXT_VIEW(child);
}

}  // namespace

TMemo::TMemo(std::string name, GtkWidget* scrolled_window)
    : TControl(std::move(name), scrolled_window), text_view_(TextViewOf(scrolled_window)) {}

std::string TMemo::Text() const {
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(text_view_);
  GtkTextIter start;
  GtkTextIter end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  gchar* text = gtk_text_buffer_get_text(buffer, &start, &end, TRUE);
  std::string result = text;
  g_free(text);
  return result;
}

void TMemo::SetText(const std::string& text) {
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(text_view_), text.data(),
                           static_cast<gint>(text.size()));
}

bool TMemo::ReadOnly() const { return !gtk_text_view_get_editable(text_view_); }

void TMemo::SetReadOnly(bool read_only) {
  gtk_text_view_set_editable(text_view_, !read_only);
  // Tab could never be typed into a box that takes no typing: it moves on, as in any other field,
  // instead of trapping the keyboard in the box.
  gtk_text_view_set_accepts_tab(text_view_, !read_only);
}

void TMemo::ApplyColor(const GdkColor& color) {
  gtk_widget_modify_base(GTK_WIDGET(text_view_), GTK_STATE_NORMAL, &color);
}

void TMemo::ApplyFontColor(const GdkColor& color) {
  gtk_widget_modify_text(GTK_WIDGET(text_view_), GTK_STATE_NORMAL, &color);
}

}  // namespace torvek::widgets
