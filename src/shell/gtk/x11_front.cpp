#include "shell/gtk/x11_front.hpp"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <memory>

namespace olix::shell::gtk {

namespace {

bool is_x11(GdkWindow* window) {
    return window != nullptr && GDK_IS_X11_WINDOW(window);
}

}  // namespace

void ask_to_front(GdkWindow* window, guint32 time) {
    if (!is_x11(window)) {
        return;
    }
    Display* display = GDK_WINDOW_XDISPLAY(window);
    const Window root = GDK_WINDOW_XID(gdk_screen_get_root_window(gdk_window_get_screen(window)));
    if (!gdk_x11_screen_supports_net_wm_hint(gdk_window_get_screen(window),
                                             gdk_atom_intern_static_string("_NET_ACTIVE_WINDOW"))) {
        force_to_front(window, time);
        return;
    }
    // Source 2 is the user's own act, as the shortcut or the tray is: some
    // window managers answer an application's request (source 1) only with
    // an urgency hint while a fullscreen window has the keyboard.
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = GDK_WINDOW_XID(window);
    message.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    message.xclient.format = 32;
    message.xclient.data.l[0] = 2;
    message.xclient.data.l[1] = static_cast<long>(time);
    message.xclient.data.l[2] = None;
    XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &message);
    XFlush(display);
}

bool has_input_focus(GdkWindow* window) {
    if (!is_x11(window)) {
        return true;
    }
    Display* display = GDK_WINDOW_XDISPLAY(window);
    const Window ours = GDK_WINDOW_XID(window);
    Window focused = None;
    int revert = 0;
    XGetInputFocus(display, &focused, &revert);
    // The focus may rest on a child of ours; X windows do not move between
    // parents of other clients, so walking up ends at the root or at ours.
    gdk_x11_display_error_trap_push(gdk_window_get_display(window));
    while (focused != None && focused != PointerRoot && focused != ours) {
        Window root = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display, focused, &root, &parent, &children, &count) == 0) {
            focused = None;
            break;
        }
        const std::unique_ptr<Window, decltype(&XFree)> owned(children, &XFree);
        focused = parent == root ? None : parent;
    }
    gdk_x11_display_error_trap_pop_ignored(gdk_window_get_display(window));
    return focused == ours;
}

void force_to_front(GdkWindow* window, guint32 time) {
    if (!is_x11(window)) {
        return;
    }
    Display* display = GDK_WINDOW_XDISPLAY(window);
    gdk_x11_display_error_trap_push(gdk_window_get_display(window));
    // A window manager that reparents hears of the raise and raises the frame.
    gdk_window_raise(window);
    XSetInputFocus(display, GDK_WINDOW_XID(window), RevertToParent, time);
    gdk_x11_display_error_trap_pop_ignored(gdk_window_get_display(window));
}

}  // namespace olix::shell::gtk
