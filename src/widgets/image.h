// SPDX-License-Identifier: GPL-3.0-or-later
// Picture control: shows a compiled-in PNG, stretched to its box or at its own size from the
// top-left corner, and reports clicks. A picture with a place in the tab order is a button for the
// keyboard too: it takes focus, shows it, and Space or Return click it; and for assistive
// technologies, whose "click" action clicks it (see picture_accessible.h).
#pragma once

#include <string>

#include "widgets/control.h"
#include "widgets/gobject_ptr.h"

namespace torvek::widgets {

class TImage : public TControl {
 public:
  // The widget is an event box without a visible window holding a GtkImage.
  TImage(std::string name, GtkWidget* event_box);

  // Path of a resource; the picture keeps its stored size.
  void LoadPicture(const std::string& resource_path);
  GdkPixbuf* Picture() const { return picture_.get(); }

  bool Stretch() const { return stretch_; }
  void SetStretch(bool stretch);

  void SetBounds(const TBounds& bounds) override;
  // At 0 or more, the picture takes focus and is announced as a push button.
  void SetTabOrder(int tab_order) override;

  // A click is a press and release of the first button, both inside the picture.
  void SetOnClick(TNotifyEvent handler) { on_click_ = std::move(handler); }
  bool HasOnClick() const { return static_cast<bool>(on_click_); }
  // Runs the click handler as a click would, errors going to the error dialog.
  void Click();

 private:
  static gboolean OnButtonPress(GtkWidget* widget, GdkEventButton* event, gpointer self);
  static gboolean OnButtonRelease(GtkWidget* widget, GdkEventButton* event, gpointer self);
  static gboolean OnKeyPress(GtkWidget* widget, GdkEventKey* event, gpointer self);
  static gboolean OnExpose(GtkWidget* widget, GdkEventExpose* event, gpointer self);
  static gboolean OnFocusChange(GtkWidget* widget, GdkEventFocus* event, gpointer self);
  void Render();

  GtkImage* image_;
  GObjectPtr<GdkPixbuf> picture_;
  bool stretch_ = false;
  bool pressed_ = false;
  TNotifyEvent on_click_;
};

}  // namespace torvek::widgets
