// SPDX-License-Identifier: GPL-3.0-or-later
// Placement, colours and scaling shared by all controls.
#include "widgets/control.h"

#include <cmath>

namespace torvek::widgets {

// Keeps a control's cached place and colours in step with its GTK widget. The constructor reads
// the place from the widget; after that each change of bounds, scaling included, goes through
// SetBounds, which updates the cache and then the widget. Colours are stored first and then handed
// to the virtual Apply functions, where a derived control can redirect them. Tooltips and
// accessible texts have no copy here and are read back from GTK and ATK each time.
int MulDiv(int value, int multiplier, int divider) {
  return static_cast<int>(std::lround(static_cast<double>(value) * multiplier / divider));
}

TControl::TControl(std::string name, GtkWidget* widget)
    : TComponent(std::move(name)), widget_(widget) {
  GtkWidget* parent = gtk_widget_get_parent(widget_);
  // The position is a child property of the GtkFixed, so the widget must already be placed there;
  // under any other parent, left and top stay 0.
  if (parent != nullptr && GTK_IS_FIXED(parent)) {
    gtk_container_child_get(GTK_CONTAINER(parent), widget_, "x", &bounds_.left, "y", &bounds_.top,
                            nullptr);
  }
  // A dimension without a request reads as -1, which is GTK's value for the natural size.
  gtk_widget_get_size_request(widget_, &bounds_.width, &bounds_.height);
}

void TControl::SetBounds(const TBounds& bounds) {
  bounds_ = bounds;
  GtkWidget* parent = gtk_widget_get_parent(widget_);
  if (parent != nullptr && GTK_IS_FIXED(parent)) {
    gtk_fixed_move(GTK_FIXED(parent), widget_, bounds.left, bounds.top);
  }
  gtk_widget_set_size_request(widget_, bounds.width, bounds.height);
}

void TControl::SetColor(TColor color) {
  color_ = color;
  const GdkColor gdk_color = ToGdkColor(color);
  ApplyColor(gdk_color);
}

void TControl::SetFontColor(TColor color) {
  font_color_ = color;
  const GdkColor gdk_color = ToGdkColor(color);
  ApplyFontColor(gdk_color);
}

void TControl::ScaleBy(int multiplier, int divider) {
  // Each value is rounded on its own, so a right edge can shift: at 3/2, left 1 and width 1 both
  // become 2, which puts the edge at 4 instead of 3.
  SetBounds({MulDiv(bounds_.left, multiplier, divider), MulDiv(bounds_.top, multiplier, divider),
             MulDiv(bounds_.width, multiplier, divider),
             MulDiv(bounds_.height, multiplier, divider)});
}

std::string TControl::Hint() const {
  gchar* text = gtk_widget_get_tooltip_text(widget_);
  std::string hint = text != nullptr ? text : "";
  // GTK returns a newly allocated copy, freed once the string holds the text; g_free accepts null.
  g_free(text);
  return hint;
}

void TControl::SetHint(const std::string& hint) {
  // Null removes the tooltip.
  gtk_widget_set_tooltip_text(widget_, hint.empty() ? nullptr : hint.c_str());
}

std::string TControl::AccessibleName() const {
  const gchar* name = atk_object_get_name(gtk_widget_get_accessible(widget_));
  return name != nullptr ? name : "";
}

void TControl::SetAccessibleName(const std::string& name) {
  atk_object_set_name(gtk_widget_get_accessible(widget_), name.c_str());
}

std::string TControl::AccessibleDescription() const {
  const gchar* description = atk_object_get_description(gtk_widget_get_accessible(widget_));
  return description != nullptr ? description : "";
}

void TControl::SetAccessibleDescription(const std::string& description) {
  atk_object_set_description(gtk_widget_get_accessible(widget_), description.c_str());
}

void TControl::SetLabelledBy(const TControl& label) {
  AtkObject* self = gtk_widget_get_accessible(widget_);
  AtkObject* other = gtk_widget_get_accessible(label.Widget());
  // ATK does not derive one relation from the other, so each object gets its own.
  atk_object_add_relationship(self, ATK_RELATION_LABELLED_BY, other);
  atk_object_add_relationship(other, ATK_RELATION_LABEL_FOR, self);
}

void TControl::ApplyColor(const GdkColor& color) {
  // Only the normal state changes; other states, such as insensitive, keep the theme's colours.
  gtk_widget_modify_bg(widget_, GTK_STATE_NORMAL, &color);
}

void TControl::ApplyFontColor(const GdkColor& color) {
  gtk_widget_modify_fg(widget_, GTK_STATE_NORMAL, &color);
}

}  // namespace torvek::widgets
