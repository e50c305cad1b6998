#pragma once
// System-wide shortcuts over X11: a passive key grab on the root window for
// each shortcut, on GDK's own display connection, whose key events reach us
// through a GDK filter on the root window. Main thread only. Xlib's header
// stays out of here: its macros would leak into every includer.

#include <gdk/gdk.h>

#include <vector>

#include "shell/shortcuts.hpp"

union _XEvent;

namespace olix::shell::gtk {

class X11Shortcuts final : public ShortcutHost {
public:
    // `display` is GDK's display, an X11 one; it outlives this.
    explicit X11Shortcuts(GdkDisplay* display);
    ~X11Shortcuts() override;
    X11Shortcuts(const X11Shortcuts&) = delete;
    X11Shortcuts& operator=(const X11Shortcuts&) = delete;

    Result<> register_shortcuts(const std::vector<Shortcut>& list, ChannelSend send,
                                const std::string& page) override;
    void unregister_shortcuts(const std::vector<Shortcut>& list) override;
    void hold_for_page(const std::vector<Shortcut>& list) override;

    // One event that GDK read; true when it belonged to a shortcut (GDK then drops it).
    bool handle(const _XEvent& event);

private:
    struct Grab {
        Accelerator accelerator;
        unsigned keycode = 0;
        unsigned modifiers = 0;  // the X modifier mask of the accelerator
        unsigned num_lock = 0;   // NumLock's modifier bit when grabbed
        bool held = false;       // Pressed sent, Released not yet
    };

    Result<> grab(const Shortcut& shortcut);
    void ungrab(const Accelerator& accelerator);
    void ungrab_keys(const Grab& grab);
    // Sends `state` for the booked shortcut of `grab`.
    void send(const Grab& grab, const char* state);

    GdkDisplay* display_;
    GdkWindow* root_;
    ShortcutBook book_;
    std::vector<Grab> grabs_;
};

}  // namespace olix::shell::gtk
