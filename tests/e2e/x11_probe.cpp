// SPDX-License-Identifier: GPL-3.0-or-later
// Test tool for whole-program tests: reads another program's window from the X server.
//   x11_probe snapshot WINDOW FILE.png   saves the window's client area as PNG
//   x11_probe pixel FILE.png X Y         prints the colour at a point as "R G B"
//   x11_probe differ FILE.png X Y W H R G B
//                                        prints how many pixels of the rectangle are not R G B
//   x11_probe close WINDOW               asks the window to close, as a window manager's close does
//   x11_probe await NAME SECONDS         waits for a shown top-level window named NAME and prints
//                                        when it saw it, in seconds since the epoch (for timings)
//   x11_probe selection PRIMARY|CLIPBOARD
//                                        prints the selection's text as its owner gives it to any
//                                        X client, or "<none>"
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: x11_probe snapshot WINDOW FILE | pixel FILE X Y | "
               "differ FILE X Y W H R G B | close WINDOW | await NAME SECONDS | "
               "selection PRIMARY|CLIPBOARD\n");
  return 2;
}

Window ParseWindow(const char* text) { return std::strtoul(text, nullptr, 0); }

int Snapshot(Window window, const char* file) {
  GdkWindow* foreign = gdk_window_foreign_new(window);
  if (foreign == nullptr) {
    std::fprintf(stderr, "no window 0x%lx\n", window);
    return 1;
  }
  int width = 0;
  int height = 0;
  gdk_drawable_get_size(foreign, &width, &height);
  GdkPixbuf* shot =
      gdk_pixbuf_get_from_drawable(nullptr, foreign, nullptr, 0, 0, 0, 0, width, height);
  GError* error = nullptr;
  const bool saved = shot != nullptr && gdk_pixbuf_save(shot, file, "png", &error, nullptr);
  if (!saved) {
    std::fprintf(stderr, "cannot save %s: %s\n", file, error != nullptr ? error->message : "");
    g_clear_error(&error);
  }
  if (shot != nullptr) {
    g_object_unref(shot);
  }
  g_object_unref(foreign);
  return saved ? 0 : 1;
}

// The picture in the file, when the rectangle lies inside it; nullptr (told on stderr) otherwise.
GdkPixbuf* LoadAround(const char* file, int x, int y, int width, int height) {
  GError* error = nullptr;
  GdkPixbuf* picture = gdk_pixbuf_new_from_file(file, &error);
  if (picture == nullptr) {
    std::fprintf(stderr, "cannot read %s: %s\n", file, error->message);
    g_clear_error(&error);
    return nullptr;
  }
  if (x < 0 || y < 0 || width < 1 || height < 1 || x + width > gdk_pixbuf_get_width(picture) ||
      y + height > gdk_pixbuf_get_height(picture)) {
    std::fprintf(stderr, "%d, %d (%d x %d) lies outside %s\n", x, y, width, height, file);
    g_object_unref(picture);
    return nullptr;
  }
  return picture;
}

const guchar* PixelAt(GdkPixbuf* picture, int x, int y) {
  return gdk_pixbuf_get_pixels(picture) + y * gdk_pixbuf_get_rowstride(picture) +
         x * gdk_pixbuf_get_n_channels(picture);
}

int Pixel(const char* file, int x, int y) {
  GdkPixbuf* picture = LoadAround(file, x, y, 1, 1);
  if (picture == nullptr) return 1;
  const guchar* pixel = PixelAt(picture, x, y);
  std::printf("%d %d %d\n", pixel[0], pixel[1], pixel[2]);
  g_object_unref(picture);
  return 0;
}

int Differ(const char* file, const int (&numbers)[7]) {
  const auto [x, y, width, height, red, green, blue] = numbers;
  GdkPixbuf* picture = LoadAround(file, x, y, width, height);
  if (picture == nullptr) return 1;
  long count = 0;
  for (int row = y; row < y + height; ++row) {
    for (int column = x; column < x + width; ++column) {
      const guchar* pixel = PixelAt(picture, column, row);
      count += pixel[0] != red || pixel[1] != green || pixel[2] != blue;
    }
  }
  std::printf("%ld\n", count);
  g_object_unref(picture);
  return 0;
}

int Close(Window window) {
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &event);
  // A round trip, not just a flush: the X server drops the requests of a client that has gone
  // before it read them, so a probe that exited at once lost about half its close requests.
  XSync(display, False);
  return 0;
}

// Looks every millisecond: polling xdotool from a shell takes 10 ms and more a look, which would
// be a good part of a short run's time.
int Await(const char* name, double seconds) {
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
  const Window root = DefaultRootWindow(display);
  timespec begun{};
  clock_gettime(CLOCK_MONOTONIC, &begun);
  for (;;) {
    Window unused = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    bool seen = false;
    if (XQueryTree(display, root, &unused, &unused, &children, &count) != 0) {
      for (unsigned int i = 0; i < count && !seen; ++i) {
        XWindowAttributes attributes{};
        char* title = nullptr;
        if (XGetWindowAttributes(display, children[i], &attributes) != 0 &&
            attributes.map_state == IsViewable && XFetchName(display, children[i], &title) != 0) {
          seen = std::strcmp(title, name) == 0;
          XFree(title);
        }
      }
      XFree(children);
    }
    timespec now{};
    if (seen) {
      clock_gettime(CLOCK_REALTIME, &now);
      std::printf("%ld.%06ld\n", static_cast<long>(now.tv_sec), now.tv_nsec / 1000);
      return 0;
    }
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (now.tv_sec - begun.tv_sec + (now.tv_nsec - begun.tv_nsec) / 1e9 > seconds) {
      std::fprintf(stderr, "no window named \"%s\" within %g s\n", name, seconds);
      return 1;
    }
    const timespec millisecond{0, 1000000};
    nanosleep(&millisecond, nullptr);
  }
}

// What a clipboard manager or any other client gets when it asks for the selection's text.
int Selection(const char* name) {
  const GdkAtom selection =
      std::strcmp(name, "PRIMARY") == 0 ? GDK_SELECTION_PRIMARY : GDK_SELECTION_CLIPBOARD;
  gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(selection));
  std::printf("%s\n", text != nullptr ? text : "<none>");
  g_free(text);
  return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 3) {
    return Usage();
  }
  const char* command = argv[1];
  if (std::strcmp(command, "pixel") == 0) {
    return argc == 5 ? Pixel(argv[2], std::atoi(argv[3]), std::atoi(argv[4])) : Usage();
  }
  if (std::strcmp(command, "differ") == 0) {
    if (argc != 10) return Usage();
    int numbers[7];
    for (int i = 0; i < 7; ++i) numbers[i] = std::atoi(argv[3 + i]);
    return Differ(argv[2], numbers);
  }
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "no X display\n");
    return 1;
  }
  if (std::strcmp(command, "snapshot") == 0 && argc == 4) {
    return Snapshot(ParseWindow(argv[2]), argv[3]);
  }
  if (std::strcmp(command, "close") == 0 && argc == 3) {
    return Close(ParseWindow(argv[2]));
  }
  if (std::strcmp(command, "await") == 0 && argc == 4) {
    return Await(argv[2], std::atof(argv[3]));
  }
  if (std::strcmp(command, "selection") == 0 && argc == 3) {
    return Selection(argv[2]);
  }
  return Usage();
}
