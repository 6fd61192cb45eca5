// SPDX-License-Identifier: GPL-3.0-or-later
// The base of every component of a form: its name, and for a visible control its GTK widget, its
// place in the window, its colours, its place in the tab order, its tooltip and what assistive
// technologies announce for it.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

#include "widgets/color.h"

namespace torvek::widgets {

class TComponent {
 public:
  explicit TComponent(std::string name) : name_(std::move(name)) {}
  virtual ~TComponent() = default;
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  const std::string& Name() const { return name_; }

 private:
  std::string name_;
};

// The handler type of clicks and of a form's creation; the sender is the component concerned.
using TNotifyEvent = std::function<void(TComponent* sender)>;

struct TBounds {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const TBounds&, const TBounds&) = default;
};

// Rounds half away from zero, so that a 17-pixel control becomes 26 (not 25) at 1.5 times.
int MulDiv(int value, int multiplier, int divider);

// A control sits on its form's GtkFixed; the widget belongs to the form's window, which destroys
// it with itself.
class TControl : public TComponent {
 public:
  TControl(std::string name, GtkWidget* widget);

  GtkWidget* Widget() const { return widget_; }

  // In pixels of the screen, relative to the form's client area.
  TBounds Bounds() const { return bounds_; }
  virtual void SetBounds(const TBounds& bounds);
  int Left() const { return bounds_.left; }
  int Top() const { return bounds_.top; }
  int Width() const { return bounds_.width; }
  int Height() const { return bounds_.height; }

  // Unset means the toolkit's own colour.
  std::optional<TColor> Color() const { return color_; }
  void SetColor(TColor color);
  std::optional<TColor> FontColor() const { return font_color_; }
  void SetFontColor(TColor color);

  // -1 for controls that take no part in the tab order (labels, the logo).
  int TabOrder() const { return tab_order_; }
  virtual void SetTabOrder(int tab_order) { tab_order_ = tab_order; }

  // The tooltip; empty for none.
  std::string Hint() const;
  void SetHint(const std::string& hint);

  // What assistive technologies announce for the control (its ATK object's name and description).
  std::string AccessibleName() const;
  void SetAccessibleName(const std::string& name);
  std::string AccessibleDescription() const;
  void SetAccessibleDescription(const std::string& description);
  // Links the control to the label that names it on the form, both ways (ATK's labelled-by and
  // label-for relations), so that a screen reader reads the label with the control.
  void SetLabelledBy(const TControl& label);

  // Scales position and size, and whatever inner spacing a control keeps in design pixels.
  virtual void ScaleBy(int multiplier, int divider);

 protected:
  virtual void ApplyColor(const GdkColor& color);
  virtual void ApplyFontColor(const GdkColor& color);

 private:
  GtkWidget* widget_;
  TBounds bounds_;
  std::optional<TColor> color_;
  std::optional<TColor> font_color_;
  int tab_order_ = -1;
};

}  // namespace torvek::widgets
