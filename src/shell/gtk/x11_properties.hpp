#pragma once
// What other clients' windows say of themselves, read with plain Xlib. The
// caller keeps X errors away (the window may go at any moment).

#include <X11/Xlib.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace olix::shell::gtk {

struct XFreeDeleter {
    void operator()(void* data) const {
        if (data != nullptr) {
            XFree(data);
        }
    }
};

// The 32-bit items of a property of `type` (X hands them over as longs);
// empty when absent or of another type.
std::vector<unsigned long> window_longs(Display* display, Window window, const char* name,
                                        Atom type);

// The window's _NET_WM_PID, when it names one.
std::optional<unsigned long> window_pid(Display* display, Window window);

struct WmClass {
    std::string instance;
    std::string name;
};

std::optional<WmClass> wm_class(Display* display, Window window);

}  // namespace olix::shell::gtk
