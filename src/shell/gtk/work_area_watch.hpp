#pragma once
// Tells when the desktop's work area may have changed: a panel came, went or
// changed its size (the window manager's _NET_WORKAREA on the root window),
// or a monitor did. On a desktop that starts its programs at login, the
// panel often comes up after them. Main thread only.

#include <gdk/gdk.h>

#include <functional>

namespace olix::shell::gtk {

class WorkAreaWatch {
public:
    // `changed` runs on the main loop, once for a burst of changes.
    WorkAreaWatch(GdkDisplay* display, std::function<void()> changed);
    ~WorkAreaWatch();
    WorkAreaWatch(const WorkAreaWatch&) = delete;
    WorkAreaWatch& operator=(const WorkAreaWatch&) = delete;

private:
    static GdkFilterReturn on_root_event(GdkXEvent* raw, GdkEvent*, gpointer self);
    static void on_screen_changed(GdkScreen*, gpointer self);
    static gboolean on_settled(gpointer self);
    void note_change();

    GdkScreen* screen_ = nullptr;
    GdkWindow* root_ = nullptr;
    unsigned long work_area_atom_ = 0;
    unsigned long current_desktop_atom_ = 0;
    std::function<void()> changed_;
    guint settle_ = 0;
};

}  // namespace olix::shell::gtk
