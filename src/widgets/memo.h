// SPDX-License-Identifier: GPL-3.0-or-later
// Multi-line text box: a GtkTextView in a scrolled window; read-only keeps selection and copying.
#pragma once

#include <string>

#include "widgets/control.h"

namespace torvek::widgets {

class TMemo : public TControl {
 public:
  // The widget is the scrolled window; its child is the text view.
  TMemo(std::string name, GtkWidget* scrolled_window);

  GtkTextView* TextView() const { return text_view_; }

  // The lines joined by line feeds.
  std::string Text() const;
  // Sets the lines from one text, split at its line breaks.
  void SetText(const std::string& text);
  void Clear() { SetText(""); }

  bool ReadOnly() const;
  void SetReadOnly(bool read_only);

 protected:
  void ApplyColor(const GdkColor& color) override;
  void ApplyFontColor(const GdkColor& color) override;

 private:
  GtkTextView* text_view_;
};

}  // namespace torvek::widgets
