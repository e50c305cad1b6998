#pragma once
// Another client's X window: whether it is still there, and the program
// behind it, for the log, so that a clipboard owner that stops answering is named.

#include <gdk/gdk.h>

#include <string>

namespace olix::shell::gtk {

// The program that made `window` ("gedit"): its process's name where it runs
// on this machine, else its WM_CLASS; asked of the window and then of its
// client leader. Empty when neither says, or the window is gone. What the
// other client wrote is cut to a short printable name.
std::string window_program(GdkDisplay* display, unsigned long window);

// Whether the window is still there: a client's windows go when it quits.
bool window_exists(GdkDisplay* display, unsigned long window);

}  // namespace olix::shell::gtk
