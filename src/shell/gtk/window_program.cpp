#include "shell/gtk/window_program.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>

#include <memory>
#include <optional>
#include <string_view>

#include "shell/gtk/x11_desktop.hpp"

namespace olix::shell::gtk {

namespace {

struct XFreeDeleter {
    void operator()(void* data) const {
        if (data != nullptr) {
            XFree(data);
        }
    }
};
using XData = std::unique_ptr<unsigned char, XFreeDeleter>;

std::string printable(std::string_view raw) {
    constexpr std::size_t longest = 64;
    std::string name;
    for (const char c : raw.substr(0, longest)) {
        if (c >= 0x20 && c < 0x7f) {
            name += c;
        }
    }
    return name;
}

// A property as X hands it over: 32-bit items as longs, 8-bit ones as bytes.
struct Property {
    XData data;
    unsigned long count = 0;
    int format = 0;
};

std::optional<Property> property(Display* x, Window window, const char* name, Atom type) {
    Atom actual = None;
    Property found;
    unsigned long remaining = 0;
    unsigned char* raw = nullptr;
    const int status =
        XGetWindowProperty(x, window, XInternAtom(x, name, False), 0, 256, False, type, &actual,
                           &found.format, &found.count, &remaining, &raw);
    found.data.reset(raw);
    if (status != Success || found.data == nullptr || found.count == 0 ||
        (type != AnyPropertyType && actual != type)) {
        return std::nullopt;
    }
    return found;
}

std::optional<unsigned long> first_long(Display* x, Window window, const char* name, Atom type) {
    const auto found = property(x, window, name, type);
    if (!found || found->format != 32) {
        return std::nullopt;
    }
    return *reinterpret_cast<const unsigned long*>(found->data.get());
}

// A process number names a process of this machine only.
bool runs_here(Display* x, Window window) {
    const auto machine = property(x, window, "WM_CLIENT_MACHINE", AnyPropertyType);
    if (!machine || machine->format != 8) {
        return true;  // most local clients never say
    }
    const std::string_view name(reinterpret_cast<const char*>(machine->data.get()), machine->count);
    return name == g_get_host_name();
}

std::string named_by(Display* x, Window window) {
    if (const auto pid = first_long(x, window, "_NET_WM_PID", XA_CARDINAL);
        pid && *pid != 0 && runs_here(x, window)) {
        if (std::string name = printable(process_name(*pid)); !name.empty()) {
            return name;
        }
    }
    XClassHint hint{};
    if (XGetClassHint(x, window, &hint) != 0) {
        const XData instance(reinterpret_cast<unsigned char*>(hint.res_name));
        const XData class_name(reinterpret_cast<unsigned char*>(hint.res_class));
        for (const XData* part : {&class_name, &instance}) {
            if (*part != nullptr) {
                if (std::string name = printable(reinterpret_cast<const char*>(part->get()));
                    !name.empty()) {
                    return name;
                }
            }
        }
    }
    return "";
}

}  // namespace

std::string window_program(GdkDisplay* display, unsigned long window) {
    if (!GDK_IS_X11_DISPLAY(display) || window == 0) {
        return "";
    }
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    // The window may go at any moment: its errors are nobody's concern.
    gdk_x11_display_error_trap_push(display);
    std::string name = named_by(x, window);
    if (name.empty()) {
        // Toolkits keep the program's hints on one leader window.
        if (const auto leader = first_long(x, window, "WM_CLIENT_LEADER", XA_WINDOW);
            leader && *leader != window && *leader != 0) {
            name = named_by(x, *leader);
        }
    }
    gdk_x11_display_error_trap_pop_ignored(display);
    return name;
}

bool window_exists(GdkDisplay* display, unsigned long window) {
    if (!GDK_IS_X11_DISPLAY(display) || window == 0) {
        return false;
    }
    gdk_x11_display_error_trap_push(display);
    XWindowAttributes attributes{};
    const bool found =
        XGetWindowAttributes(GDK_DISPLAY_XDISPLAY(display), window, &attributes) != 0;
    return gdk_x11_display_error_trap_pop(display) == 0 && found;
}

}  // namespace olix::shell::gtk
