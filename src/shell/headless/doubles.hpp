#pragma once
// In-memory stand-ins for the desktop (window, clipboard, tray, shortcuts)
// and the test-control routes that drive them.

#include "shell/events.hpp"
#include "shell/window.hpp"

namespace olix::shell {
class App;
}

namespace olix::shell::headless {

class HeadlessBackend;

// The page's window: only whether it is shown.
class WindowDouble final : public WindowHandle {
public:
    void show() override { visible_ = true; }
    void hide() override { visible_ = false; }
    bool is_visible() const override { return visible_; }

private:
    bool visible_ = false;  // created hidden, as the desktop window is
};

// Registers the test-control routes: `focus-lost` sends the window's
// loss-of-focus event to the page; `calls` answers the call log; then the
// routes of each group of doubles below.
void add_test_routes(HeadlessBackend& backend, App& app);

// Window and monitor (doubles_window.cpp), tray and menu (doubles_tray.cpp),
// the desktop helpers behind app, offset and olixa (doubles_desktop.cpp).
void add_window_routes(HeadlessBackend& backend, App& app);
void add_tray_routes(HeadlessBackend& backend, App& app);
void add_desktop_routes(HeadlessBackend& backend, App& app);

}  // namespace olix::shell::headless
