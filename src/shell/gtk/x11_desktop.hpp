#pragma once
// The desktop helpers over X11: window-manager hints of the root window, the
// process behind the focused window, and fake key presses through XTest. They
// use a display connection of their own, so nothing here touches GTK. Xlib's
// header stays out of here: its macros would leak into every includer.

#include <functional>
#include <string>
#include <string_view>

#include "shell/desktop.hpp"

struct _XDisplay;

namespace olix::shell::gtk {

class X11Desktop final : public DesktopHelpers {
public:
    X11Desktop() = default;
    ~X11Desktop() override;
    X11Desktop(const X11Desktop&) = delete;
    X11Desktop& operator=(const X11Desktop&) = delete;

    std::string foreground_app() override;
    int taskbar_height() override;
    // Ctrl+V, except in a terminal, where that key types a control character:
    // there the clipboard is shared with PRIMARY and pasted with Shift+Insert,
    // which every terminal pastes PRIMARY with.
    void send_paste() override;
    Result<> open_uri(const std::string& uri) override;

    // What serves the clipboard as PRIMARY too; answers whether it did.
    void set_primary_sharing(std::function<bool()> share) { share_primary_ = std::move(share); }
    // What ends the program when this connection finds the X server gone,
    // as Xlib's exit handler; it must not return.
    void set_lost_display(void (*lost)(_XDisplay*, void*), void* data) {
        lost_ = lost;
        lost_data_ = data;
    }

private:
    // Opened on first use; null when there is no X server.
    _XDisplay* display();

    _XDisplay* display_ = nullptr;
    bool tried_ = false;
    std::function<bool()> share_primary_;
    void (*lost_)(_XDisplay*, void*) = nullptr;
    void* lost_data_ = nullptr;
};

// Whether a window of that WM_CLASS (instance and class name) is a terminal.
bool is_terminal_class(std::string_view instance, std::string_view class_name);

// The name of a running process: the base name of its executable, else its
// command name; empty when neither can be read.
std::string process_name(unsigned long pid);

}  // namespace olix::shell::gtk
