#pragma once
// What a shell back end (the desktop window, or the loopback server) gives the
// OS-neutral application: the main loop, delivery of answers and events.

#include <functional>
#include <string>

#include "common/error.hpp"
#include "shell/clipboard.hpp"
#include "shell/desktop.hpp"
#include "shell/restart.hpp"
#include "shell/shortcuts.hpp"
#include "shell/tray.hpp"
#include "shell/window.hpp"

namespace olix::shell {

class App;

class Backend {
public:
    virtual ~Backend() = default;
    // Opens what the page talks through; the application is fully built by now.
    virtual Result<> start(App& app) = 0;
    // Runs the main loop until quit(); returns the exit code.
    virtual int run() = 0;
    virtual void quit(int code) = 0;
    // Sends an event to the page. Main thread only.
    virtual void emit(const std::string& event, const std::string& payload_json) = 0;
    // Sends an event to one load of the page (Invoke::page), and to none when
    // that page is gone; an empty `page` is every page. Main thread only.
    virtual void emit_to(const std::string& page, const std::string& event,
                         const std::string& payload_json) {
        (void)page;
        emit(event, payload_json);
    }
    // The page's window, owned by the back end; none where there is no window.
    virtual WindowHandle* main_window() { return nullptr; }
    // The tray icons and their menus; none where there is no tray.
    virtual TrayHost* tray() { return nullptr; }
    // The desktop's helpers, owned by the back end; none where there is no desktop.
    virtual DesktopHelpers* desktop() { return nullptr; }
    // The system clipboard; none where there is no desktop.
    virtual ClipboardHost* clipboard() { return nullptr; }
    // System-wide keyboard shortcuts; none where there is no desktop.
    virtual ShortcutHost* shortcuts() { return nullptr; }
    // Starts the program again with `command` in place of this one; returns
    // only when it did not, or (where the shell stands in for the desktop)
    // after doing what stands for a restart. A shell that cannot restart says so.
    virtual Result<> restart(const RestartCommand& command) {
        (void)command;
        return fail("cannot restart: this shell cannot start the program again");
    }
};

}  // namespace olix::shell
