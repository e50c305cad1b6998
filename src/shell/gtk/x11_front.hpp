#pragma once
// A mapped top-level window brought in front of every other with the
// keyboard, a fullscreen one's included, through the window manager. Xlib's
// header stays out of here: its macros would leak into every includer.

#include <gdk/gdk.h>

namespace olix::shell::gtk {

// Asks the window manager to activate and raise `window` as the user's own
// act at server time `time`; without a window manager, focuses it directly.
void ask_to_front(GdkWindow* window, guint32 time);

// Whether the keyboard's focus is on `window` or within it.
bool has_input_focus(GdkWindow* window);

// What is left when the window manager declined: raise the window and give
// it the keyboard ourselves.
void force_to_front(GdkWindow* window, guint32 time);

}  // namespace olix::shell::gtk
