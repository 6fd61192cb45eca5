// SPDX-License-Identifier: GPL-3.0-or-later
// Event pumping, synthetic keys and screen reading for GUI tests.
#include "gui_test_support.h"

#include <gtest/gtest.h>

#include "widgets/application.h"

namespace torvek::testing {

namespace {

// 20 s in steps of 5 ms: far beyond what any window here needs on a loaded machine.
constexpr int kPollSteps = 4000;
// WithDialog shares the step count but gives its timer a literal 5 ms, so changing this value
// alone does not change how long it waits.
constexpr gulong kPollStepMicroseconds = 5000;

// Addresses the event to the toplevel's window, not the widget's, so that GTK passes it on to
// whichever widget has the focus. The toplevel must already be realized, or there is no window to
// name.
void SendKeyEvent(GdkEventType type, GtkWidget* widget, guint keyval, GdkModifierType modifiers) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
  GdkEvent* event = gdk_event_new(type);
  event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(toplevel)));
  event->key.send_event = TRUE;
  event->key.time = GDK_CURRENT_TIME;
  event->key.keyval = keyval;
  event->key.state = modifiers;
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  // Key bindings are matched by hardware keycode and group too, so both come from the first keymap
  // entry for the keyval. Without an entry they stay zero.
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_default(), keyval, &keys, &count) &&
      count > 0) {
    event->key.hardware_keycode = static_cast<guint16>(keys[0].keycode);
    event->key.group = static_cast<guint8>(keys[0].group);
  }
  g_free(keys);
  gtk_main_do_event(event);
  gdk_event_free(event);
}

}  // namespace

// Events are handled before each check, so the condition sees their effects, and one that already
// holds returns without sleeping.
bool WaitUntil(const std::function<bool()>& condition) {
  for (int step = 0; step < kPollSteps; ++step) {
    widgets::Application().ProcessMessages();
    if (condition()) {
      return true;
    }
    g_usleep(kPollStepMicroseconds);
  }
  return false;
}

void ShowAndWait(widgets::TForm& form) {
  form.Show();
  GtkWidget* window = GTK_WIDGET(form.Window());
  // A failed ASSERT only leaves this function; the calling test carries on.
  ASSERT_TRUE(WaitUntil([&] {
    GdkWindow* gdk_window = gtk_widget_get_window(window);
    return gtk_widget_get_mapped(window) && gdk_window != nullptr &&
           gdk_window_is_viewable(gdk_window);
  }));
  // Order matters: pending redraws are carried out, the sync waits until the X server has handled
  // them, and the events this caused are then processed.
  gdk_window_process_all_updates();
  gdk_display_sync(gdk_display_get_default());
  widgets::Application().ProcessMessages();
}

void SendKey(GtkWidget* widget, guint keyval, GdkModifierType modifiers) {
  SendKeyEvent(GDK_KEY_PRESS, widget, keyval, modifiers);
  SendKeyEvent(GDK_KEY_RELEASE, widget, keyval, modifiers);
  widgets::Application().ProcessMessages();
}

void TypeText(GtkWidget* widget, const std::string& text) {
  for (const char c : text) {
    // Going through unsigned char keeps bytes above 0x7F from being sign-extended into huge code
    // points.
    SendKey(widget, gdk_unicode_to_keyval(static_cast<guint32>(static_cast<unsigned char>(c))));
  }
}

GtkAllocation AllocationOf(GtkWidget* widget) {
  GtkAllocation allocation;
  gtk_widget_get_allocation(widget, &allocation);
  return allocation;
}

widgets::TColor PixelAt(GtkWidget* window, int x, int y) {
  gdk_window_process_all_updates();
  gdk_display_sync(gdk_display_get_default());
  // Copies a single pixel into a new pixbuf, which is released below once its first three bytes,
  // red, green and blue, are taken.
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_drawable(nullptr, gtk_widget_get_window(window), nullptr,
                                                   x, y, 0, 0, 1, 1);
  if (pixbuf == nullptr) {
    ADD_FAILURE() << "could not read the screen at " << x << ", " << y;
    return {};
  }
  const guchar* pixel = gdk_pixbuf_get_pixels(pixbuf);
  const widgets::TColor color{pixel[0], pixel[1], pixel[2]};
  g_object_unref(pixbuf);
  return color;
}

// The poller is installed before open() because open() may block in a nested main loop, and that
// loop is what fires the timer. The poll state lives on this stack frame, so the source must be
// gone before the function returns.
void WithDialog(const std::function<void(GtkDialog*)>& action, const std::function<void()>& open) {
  struct Poll {
    const std::function<void(GtkDialog*)>* action;
    int steps_left;
  } poll{&action, kPollSteps};
  const guint source = g_timeout_add(
      5,
      [](gpointer data) -> gboolean {
        auto* state = static_cast<Poll*>(data);
        GList* toplevels = gtk_window_list_toplevels();
        GtkDialog* found = nullptr;
        for (GList* item = toplevels; item != nullptr; item = item->next) {
          GtkWidget* widget = GTK_WIDGET(item->data);
          if (GTK_IS_DIALOG(widget) && gtk_widget_get_mapped(widget) &&
              gtk_window_get_modal(GTK_WINDOW(widget))) {
            found = GTK_DIALOG(widget);
          }
        }
        // This frees the list only, not the windows, and comes before the action, which may
        // destroy the dialog.
        g_list_free(toplevels);
        if (found != nullptr) {
          (*state->action)(found);
          // Returning FALSE removes the source, so the action runs at most once.
          return FALSE;
        }
        if (--state->steps_left == 0) {
          ADD_FAILURE() << "no dialog appeared";
          return FALSE;
        }
        return TRUE;
      },
      &poll);
  open();
  // The poller removes itself once it has acted; it is still pending only when no dialog came.
  if (GSource* pending = g_main_context_find_source_by_id(nullptr, source)) {
    // Removing a source that is already gone would make GLib log a critical message, hence the
    // lookup and this check.
    if (!g_source_is_destroyed(pending)) {
      g_source_remove(source);
    }
  }
}

}  // namespace torvek::testing
