// Placement, colours and scaling shared by all controls.
#include "widgets/control.h"

#include <cmath>

namespace torvek::widgets {

int MulDiv(int value, int multiplier, int divider) {
  return static_cast<int>(std::lround(static_cast<double>(value) * multiplier / divider));
}

TControl::TControl(std::string name, GtkWidget* widget)
    : TComponent(std::move(name)), widget_(widget) {
  GtkWidget* parent = gtk_widget_get_parent(widget_);
  if (parent != nullptr && GTK_IS_FIXED(parent)) {
    gtk_container_child_get(GTK_CONTAINER(parent), widget_, "x", &bounds_.left, "y", &bounds_.top,
                            nullptr);
  }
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
  SetBounds({MulDiv(bounds_.left, multiplier, divider), MulDiv(bounds_.top, multiplier, divider),
             MulDiv(bounds_.width, multiplier, divider),
             MulDiv(bounds_.height, multiplier, divider)});
}

void TControl::ApplyColor(const GdkColor& color) {
  gtk_widget_modify_bg(widget_, GTK_STATE_NORMAL, &color);
}

void TControl::ApplyFontColor(const GdkColor& color) {
  gtk_widget_modify_fg(widget_, GTK_STATE_NORMAL, &color);
}

}  // namespace torvek::widgets
