#include "shell/gtk/window_program.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>

#include <memory>
#include <optional>
#include <string_view>

#include "shell/gtk/x11_desktop.hpp"
#include "shell/gtk/x11_properties.hpp"

namespace olix::shell::gtk {

namespace {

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

// A process number names a process of this machine only.
bool runs_here(Display* x, Window window) {
    XTextProperty machine{};
    if (XGetWMClientMachine(x, window, &machine) == 0) {
        return true;  // most local clients never say
    }
    const std::unique_ptr<unsigned char, XFreeDeleter> owned(machine.value);
    if (machine.format != 8 || owned == nullptr) {
        return true;
    }
    const std::string_view name(reinterpret_cast<const char*>(owned.get()), machine.nitems);
    return name == g_get_host_name();
}

std::string named_by(Display* x, Window window) {
    if (const auto pid = window_pid(x, window); pid && runs_here(x, window)) {
        if (std::string name = printable(process_name(*pid)); !name.empty()) {
            return name;
        }
    }
    if (const auto hint = wm_class(x, window)) {
        for (const std::string& part : {hint->name, hint->instance}) {
            if (std::string name = printable(part); !name.empty()) {
                return name;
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
        if (const auto leader = window_longs(x, window, "WM_CLIENT_LEADER", XA_WINDOW);
            !leader.empty() && leader[0] != window && leader[0] != 0) {
            name = named_by(x, leader[0]);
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
