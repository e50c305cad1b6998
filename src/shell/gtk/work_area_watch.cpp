#include "shell/gtk/work_area_watch.hpp"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <utility>

namespace olix::shell::gtk {

namespace {

// A window manager sets the work area of every desktop in turn as a panel
// comes up: one look once they are done.
constexpr guint settle_ms = 100;

}  // namespace

WorkAreaWatch::WorkAreaWatch(GdkDisplay* display, std::function<void()> changed)
    : changed_(std::move(changed)) {
    if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) {
        return;
    }
    screen_ = gdk_display_get_default_screen(display);
    root_ = gdk_screen_get_root_window(screen_);
    work_area_atom_ = gdk_x11_get_xatom_by_name_for_display(display, "_NET_WORKAREA");
    current_desktop_atom_ = gdk_x11_get_xatom_by_name_for_display(display, "_NET_CURRENT_DESKTOP");
    // The root's property changes reach us only when asked for.
    gdk_window_set_events(
        root_, static_cast<GdkEventMask>(gdk_window_get_events(root_) | GDK_PROPERTY_CHANGE_MASK));
    gdk_window_add_filter(root_, &WorkAreaWatch::on_root_event, this);
    g_signal_connect(screen_, "monitors-changed", G_CALLBACK(&WorkAreaWatch::on_screen_changed),
                     this);
    g_signal_connect(screen_, "size-changed", G_CALLBACK(&WorkAreaWatch::on_screen_changed), this);
}

WorkAreaWatch::~WorkAreaWatch() {
    if (settle_ != 0) {
        g_source_remove(settle_);
    }
    if (root_ != nullptr) {
        gdk_window_remove_filter(root_, &WorkAreaWatch::on_root_event, this);
    }
    if (screen_ != nullptr) {
        g_signal_handlers_disconnect_by_data(screen_, this);
    }
}

GdkFilterReturn WorkAreaWatch::on_root_event(GdkXEvent* raw, GdkEvent*, gpointer self_data) {
    auto& self = *static_cast<WorkAreaWatch*>(self_data);
    const auto* event = static_cast<const XEvent*>(raw);
    if (event->type == PropertyNotify && (event->xproperty.atom == self.work_area_atom_ ||
                                          event->xproperty.atom == self.current_desktop_atom_)) {
        self.note_change();
    }
    return GDK_FILTER_CONTINUE;
}

void WorkAreaWatch::on_screen_changed(GdkScreen*, gpointer self) {
    static_cast<WorkAreaWatch*>(self)->note_change();
}

void WorkAreaWatch::note_change() {
    if (settle_ == 0) {
        settle_ = g_timeout_add(settle_ms, &WorkAreaWatch::on_settled, this);
    }
}

gboolean WorkAreaWatch::on_settled(gpointer self_data) {
    auto& self = *static_cast<WorkAreaWatch*>(self_data);
    self.settle_ = 0;
    if (self.changed_) {
        self.changed_();
    }
    return G_SOURCE_REMOVE;
}

}  // namespace olix::shell::gtk
