#pragma once
// X errors swallowed for the length of one look at other clients' windows:
// they come and go while we read them, and their BadWindow is expected. Only
// Xlib: the desktop tests' probe uses it too.

#include <X11/Xlib.h>

namespace olix::shell::gtk {

class QuietErrors {
public:
    explicit QuietErrors(Display* display)
        : display_(display),
          previous_(XSetErrorHandler([](Display*, XErrorEvent*) { return 0; })) {}
    // Errors arrive late: take them in while our handler is still installed.
    ~QuietErrors() {
        XSync(display_, False);
        XSetErrorHandler(previous_);
    }
    QuietErrors(const QuietErrors&) = delete;
    QuietErrors& operator=(const QuietErrors&) = delete;

private:
    Display* display_;
    XErrorHandler previous_;
};

}  // namespace olix::shell::gtk
