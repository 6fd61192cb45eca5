// SPDX-License-Identifier: GPL-3.0-or-later
// One-line edit field: a GtkEntry with a greyed hint for the empty field and a digits-only mode.
#pragma once

#include <string>

#include "widgets/control.h"

namespace torvek::widgets {

class TEdit : public TControl {
 public:
  TEdit(std::string name, GtkWidget* entry);

  GtkEntry* Entry() const { return GTK_ENTRY(Widget()); }

  std::string Text() const;
  // Sets the text as the program's own; NumbersOnly governs what the user inserts, not this.
  void SetText(const std::string& text);

  // Drawn greyed while the field is empty; never part of Text().
  const std::string& TextHint() const { return text_hint_; }
  void SetTextHint(std::string hint);

  // 0 means no limit.
  int MaxLength() const;
  void SetMaxLength(int max_length);

  // Every insertion, typed or pasted, must be all digits 0 to 9, else it is refused whole.
  bool NumbersOnly() const { return numbers_only_; }
  void SetNumbersOnly(bool numbers_only) { numbers_only_ = numbers_only; }

  // Return (or Enter) in the field; errors go to the error dialog.
  void SetOnActivate(TNotifyEvent handler) { on_activate_ = std::move(handler); }

 protected:
  void ApplyColor(const GdkColor& color) override;
  void ApplyFontColor(const GdkColor& color) override;

 private:
  static gboolean OnExpose(GtkWidget* widget, GdkEventExpose* event, gpointer self);
  static void OnInsertText(GtkEditable* editable, gchar* text, gint length, gint* position,
                           gpointer self);
  static void OnActivate(GtkEntry* entry, gpointer self);

  std::string text_hint_;
  TNotifyEvent on_activate_;
  bool numbers_only_ = false;
  gulong insert_handler_ = 0;
};

// True when every one of the length bytes is an ASCII digit (length < 0: up to the terminator).
bool AllDigits(const char* text, int length);

}  // namespace torvek::widgets
