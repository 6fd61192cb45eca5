// SPDX-License-Identifier: GPL-3.0-or-later
// The edit field's hint drawing and insertion filter.
#include "widgets/edit.h"

#include <cstring>

#include "widgets/application.h"
#include "widgets/gobject_ptr.h"

namespace torvek::widgets {

// An empty text passes, because the loop never runs. "12a" fails at its third byte, and any
// multi-byte UTF-8 character fails too, since its bytes lie outside '0' to '9'.
bool AllDigits(const char* text, int length) {
  const size_t size = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
  for (size_t i = 0; i < size; ++i) {
    if (text[i] < '0' || text[i] > '9') {
      return false;
    }
  }
  return true;
}

TEdit::TEdit(std::string name, GtkWidget* entry) : TControl(std::move(name), entry) {
  // Connected after the default handler so that the hint is drawn over the empty text area.
  g_signal_connect_after(entry, "expose-event", G_CALLBACK(OnExpose), this);
  // Connected before the default handler, which does the actual insertion, so the filter can still
  // stop it. The id is kept for SetText, which blocks this one handler.
  insert_handler_ = g_signal_connect(entry, "insert-text", G_CALLBACK(OnInsertText), this);
  g_signal_connect(entry, "activate", G_CALLBACK(OnActivate), this);
}

void TEdit::OnActivate(GtkEntry* /*entry*/, gpointer self) {
  auto* edit = static_cast<TEdit*>(self);
  if (edit->on_activate_) {
    Application().HandleEvent([edit] { edit->on_activate_(edit); });
  }
}

std::string TEdit::Text() const { return gtk_entry_get_text(Entry()); }

void TEdit::SetText(const std::string& text) {
  // gtk_entry_set_text emits "insert-text" as well. Left unblocked, a digits-only field would
  // refuse a program text such as "n/a" with a bell, after the old text was already removed.
  g_signal_handler_block(Widget(), insert_handler_);
  gtk_entry_set_text(Entry(), text.c_str());
  g_signal_handler_unblock(Widget(), insert_handler_);
}

void TEdit::SetTextHint(std::string hint) {
  text_hint_ = std::move(hint);
  // Changing the hint alters nothing that GTK watches, so the redraw has to be asked for.
  gtk_widget_queue_draw(Widget());
}

int TEdit::MaxLength() const { return gtk_entry_get_max_length(Entry()); }

void TEdit::SetMaxLength(int max_length) { gtk_entry_set_max_length(Entry(), max_length); }

void TEdit::ApplyColor(const GdkColor& color) {
  gtk_widget_modify_base(Widget(), GTK_STATE_NORMAL, &color);
}

void TEdit::ApplyFontColor(const GdkColor& color) {
  gtk_widget_modify_text(Widget(), GTK_STATE_NORMAL, &color);
}

gboolean TEdit::OnExpose(GtkWidget* widget, GdkEventExpose* event, gpointer self) {
  auto* edit = static_cast<TEdit*>(self);
  GtkEntry* entry = GTK_ENTRY(widget);
  GdkWindow* text_window = gtk_entry_get_text_window(entry);
  // The entry has a second window for its frame, whose expose events arrive here too; the hint
  // belongs in the text window only.
  if (edit->text_hint_.empty() || event->window != text_window ||
      gtk_entry_get_text_length(entry) != 0) {
    return FALSE;
  }
  GObjectPtr<PangoLayout> layout(gtk_widget_create_pango_layout(widget, edit->text_hint_.c_str()));
  int text_width = 0;
  int text_height = 0;
  gdk_drawable_get_size(text_window, &text_width, &text_height);
  PangoRectangle logical{};
  pango_layout_get_pixel_extents(layout.get(), nullptr, &logical);
  // Where the entry itself would put the first character: its inner border, centred vertically.
  int layout_x = 0;
  int layout_y = 0;
  gtk_entry_get_layout_offsets(entry, &layout_x, &layout_y);
  int window_x = 0;
  int window_y = 0;
  gdk_window_get_position(text_window, &window_x, &window_y);
  // The layout offset is in widget coordinates, while drawing is relative to the text window: an
  // offset of 5 with the window at 3 gives x = 2.
  const int x = layout_x - window_x;
  // A text window 20 pixels high and a hint 14 high give y = 3.
  const int y = (text_height - logical.height) / 2;
  GtkStyle* style = gtk_widget_get_style(widget);
  GObjectPtr<GdkGC> gc(gdk_gc_new(text_window));
  gdk_gc_set_rgb_fg_color(gc.get(), &style->text[GTK_STATE_INSENSITIVE]);
  // Drawing stays within the exposed area, so pixels outside it are not painted a second time.
  gdk_gc_set_clip_rectangle(gc.get(), &event->area);
  gdk_draw_layout(text_window, gc.get(), x, y, layout.get());
  return FALSE;
}

void TEdit::OnInsertText(GtkEditable* editable, gchar* text, gint length, gint* /*position*/,
                         gpointer self) {
  auto* edit = static_cast<TEdit*>(self);
  if (edit->numbers_only_ && !AllDigits(text, length)) {
    // Stopping the emission keeps the default handler from running, so a paste of "12a" inserts
    // nothing, not even "12".
    g_signal_stop_emission_by_name(editable, "insert-text");
    gtk_widget_error_bell(GTK_WIDGET(editable));
  }
}

}  // namespace torvek::widgets
