#include "shell/gtk/x11_properties.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace olix::shell::gtk {

std::vector<unsigned long> window_longs(Display* display, Window window, const char* name,
                                        Atom type) {
    Atom actual_type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* raw = nullptr;
    const int status =
        XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1024, False, type,
                           &actual_type, &format, &count, &remaining, &raw);
    const std::unique_ptr<unsigned char, XFreeDeleter> data(raw);
    if (status != Success || data == nullptr || actual_type != type || format != 32) {
        return {};
    }
    const auto* items = reinterpret_cast<const unsigned long*>(data.get());
    return {items, items + count};
}

std::optional<unsigned long> window_pid(Display* display, Window window) {
    const auto pid = window_longs(display, window, "_NET_WM_PID", XA_CARDINAL);
    if (pid.empty() || pid[0] == 0) {
        return std::nullopt;
    }
    return pid[0];
}

std::optional<WmClass> wm_class(Display* display, Window window) {
    XClassHint hint{};
    if (XGetClassHint(display, window, &hint) == 0) {
        return std::nullopt;
    }
    const std::unique_ptr<char, XFreeDeleter> instance(hint.res_name);
    const std::unique_ptr<char, XFreeDeleter> name(hint.res_class);
    return WmClass{instance ? instance.get() : "", name ? name.get() : ""};
}

}  // namespace olix::shell::gtk
