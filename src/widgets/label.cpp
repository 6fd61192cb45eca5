// SPDX-License-Identifier: GPL-3.0-or-later
// Caption access for labels and static texts.
#include "widgets/label.h"

namespace torvek::widgets {

TCustomLabel::TCustomLabel(std::string name, GtkWidget* label) : TControl(std::move(name), label) {}

std::string TCustomLabel::Caption() const { return gtk_label_get_text(GTK_LABEL(Widget())); }

void TCustomLabel::SetCaption(const std::string& caption) {
  gtk_label_set_text(GTK_LABEL(Widget()), caption.c_str());
}

}  // namespace torvek::widgets
