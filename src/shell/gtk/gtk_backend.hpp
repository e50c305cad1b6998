#pragma once
// The desktop back end itself: GTK's main loop, one web context with the
// page's scheme and persistent storage, and the window "main".

#include <glib.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>

#include "shell/backend.hpp"
#include "shell/gobject.hpp"
#include "shell/gtk/gtk.hpp"
#include "shell/gtk/gtk_clipboard.hpp"
#include "shell/gtk/main_window.hpp"
#include "shell/gtk/status_icon.hpp"
#include "shell/gtk/work_area_watch.hpp"
#include "shell/gtk/x11_desktop.hpp"
#include "shell/gtk/x11_shortcuts.hpp"
#include "shell/main_loop.hpp"

namespace olix::shell::gtk {

class GtkBackend final : public Backend {
public:
    explicit GtkBackend(Options options);
    ~GtkBackend() override;
    GtkBackend(const GtkBackend&) = delete;
    GtkBackend& operator=(const GtkBackend&) = delete;

    // Opens the display and builds the hidden window, which starts loading the page.
    Result<> start(App& app) override;
    int run() override;
    // Any thread.
    void quit(int code) override;
    void emit(const std::string& event, const std::string& payload_json) override;
    void emit_to(const std::string& page, const std::string& event,
                 const std::string& payload_json) override;
    WindowHandle* main_window() override { return window_.get(); }
    StatusIcons* tray() override { return &tray_; }
    DesktopHelpers* desktop() override { return &desktop_; }
    ClipboardHost* clipboard() override { return clipboard_.get(); }
    ShortcutHost* shortcuts() override { return shortcuts_.get(); }
    // Runs the program again in place of this one.
    Result<> restart(const RestartCommand& command) override { return replace_process(command); }

private:
    Options options_;
    MainLoop loop_;
    X11Desktop desktop_;
    GObjectPtr<WebKitWebContext> context_;
    std::unique_ptr<MainWindow> window_;  // goes before the context it was built on
    StatusIcons tray_;
    std::unique_ptr<GtkClipboardHost> clipboard_;  // once the display is open
    std::unique_ptr<X11Shortcuts> shortcuts_;      // once the display is open
    std::unique_ptr<WorkAreaWatch> work_area_;     // once the window is there
};

}  // namespace olix::shell::gtk
