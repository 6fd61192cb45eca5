// SPDX-License-Identifier: GPL-3.0-or-later
// Picture rendering and click detection.
#include "widgets/image.h"

#include <gdk/gdkkeysyms.h>

#include "base/exception.h"
#include "widgets/application.h"
#include "widgets/picture_accessible.h"
#include "widgets/resources.h"

namespace torvek::widgets {

namespace {

GtkImage* ImageOf(GtkWidget* event_box) {
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(event_box));
  if (child == nullptr || !GTK_IS_IMAGE(child)) {
    throw Exception("A picture control must hold a GtkImage");
  }
  return GTK_IMAGE(child);
}

}  // namespace

TImage::TImage(std::string name, GtkWidget* event_box)
    : TControl(std::move(name), event_box), image_(ImageOf(event_box)) {
  // An unstretched picture starts at the box's top-left corner; the box clips what lies beyond.
  gtk_misc_set_alignment(GTK_MISC(image_), 0.0F, 0.0F);
  gtk_widget_add_events(event_box, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
  g_signal_connect(event_box, "button-press-event", G_CALLBACK(OnButtonPress), this);
  g_signal_connect(event_box, "button-release-event", G_CALLBACK(OnButtonRelease), this);
  g_signal_connect(event_box, "key-press-event", G_CALLBACK(OnKeyPress), this);
  // After the box has drawn the picture, so that the focus indication lies over it.
  g_signal_connect_after(event_box, "expose-event", G_CALLBACK(OnExpose), this);
  g_signal_connect(event_box, "focus-in-event", G_CALLBACK(OnFocusChange), this);
  g_signal_connect(event_box, "focus-out-event", G_CALLBACK(OnFocusChange), this);
  // Before anything asks for the box's accessible object, which is made once, on first request.
  GiveClickAction(event_box, this);
}

void TImage::SetTabOrder(int tab_order) {
  TControl::SetTabOrder(tab_order);
  // A click by the mouse leaves the focus where it was, as the window did before pictures took
  // any, so the look after a click does not change.
  gtk_widget_set_can_focus(Widget(), tab_order >= 0 ? TRUE : FALSE);
  if (tab_order >= 0) {
    atk_object_set_role(gtk_widget_get_accessible(Widget()), ATK_ROLE_PUSH_BUTTON);
  }
}

void TImage::LoadPicture(const std::string& resource_path) {
  picture_ = LoadResourcePixbuf(resource_path);
  Render();
}

void TImage::SetStretch(bool stretch) {
  stretch_ = stretch;
  Render();
}

void TImage::SetBounds(const TBounds& bounds) {
  TControl::SetBounds(bounds);
  Render();
}

void TImage::Click() {
  if (on_click_) {
    Application().HandleEvent([this] { on_click_(this); });
  }
}

void TImage::Render() {
  if (!picture_) {
    gtk_image_clear(image_);
    return;
  }
  if (!stretch_ || Width() <= 0 || Height() <= 0) {
    gtk_image_set_from_pixbuf(image_, picture_.get());
    return;
  }
  // Scaled once per size rather than at every expose; HYPER keeps the 512 to 90 reduction smooth.
  GObjectPtr<GdkPixbuf> scaled(
      gdk_pixbuf_scale_simple(picture_.get(), Width(), Height(), GDK_INTERP_HYPER));
  gtk_image_set_from_pixbuf(image_, scaled.get());
}

gboolean TImage::OnButtonPress(GtkWidget* /*widget*/, GdkEventButton* event, gpointer self) {
  if (event->button == 1 && event->type == GDK_BUTTON_PRESS) {
    static_cast<TImage*>(self)->pressed_ = true;
  }
  return FALSE;
}

gboolean TImage::OnButtonRelease(GtkWidget* widget, GdkEventButton* event, gpointer self) {
  auto* image = static_cast<TImage*>(self);
  if (event->button != 1 || !image->pressed_) {
    return FALSE;
  }
  image->pressed_ = false;
  GtkAllocation allocation;
  gtk_widget_get_allocation(widget, &allocation);
  // The event box has an input window of its own, so the coordinates are relative to the box.
  const bool inside =
      event->x >= 0 && event->y >= 0 && event->x < allocation.width && event->y < allocation.height;
  if (inside) {
    image->Click();
  }
  return FALSE;
}

gboolean TImage::OnKeyPress(GtkWidget* /*widget*/, GdkEventKey* event, gpointer self) {
  const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  switch (event->keyval) {
    case GDK_KEY_space:
    case GDK_KEY_KP_Space:
    case GDK_KEY_Return:
    case GDK_KEY_ISO_Enter:
    case GDK_KEY_KP_Enter:
      if (modifiers != 0) return FALSE;
      static_cast<TImage*>(self)->Click();
      return TRUE;
    default:
      return FALSE;
  }
}

gboolean TImage::OnExpose(GtkWidget* widget, GdkEventExpose* event, gpointer /*self*/) {
  if (!gtk_widget_has_focus(widget)) return FALSE;
  GtkAllocation allocation;
  gtk_widget_get_allocation(widget, &allocation);
  // Drawn by the theme, as around any focused button, along the picture's edge.
  gtk_paint_focus(gtk_widget_get_style(widget), gtk_widget_get_window(widget),
                  gtk_widget_get_state(widget), &event->area, widget, "button", allocation.x,
                  allocation.y, allocation.width, allocation.height);
  return FALSE;
}

gboolean TImage::OnFocusChange(GtkWidget* widget, GdkEventFocus* /*event*/, gpointer /*self*/) {
  gtk_widget_queue_draw(widget);
  return FALSE;
}

}  // namespace torvek::widgets
