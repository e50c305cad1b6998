#pragma once
// The loopback back end itself, for code that needs more than the Backend
// interface: the test-control routes are registered here.

#include <glib.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "shell/backend.hpp"
#include "shell/headless/call_log.hpp"
#include "shell/headless/doubles.hpp"
#include "shell/headless/doubles_desktop.hpp"
#include "shell/headless/headless.hpp"
#include "shell/headless/test_route.hpp"
#include "shell/invoke.hpp"
#include "shell/main_loop.hpp"

namespace olix::shell::headless {

class Server;  // the HTTP side, in http_server.hpp

class HeadlessBackend final : public Backend {
public:
    explicit HeadlessBackend(Options options);
    ~HeadlessBackend() override;
    HeadlessBackend(const HeadlessBackend&) = delete;
    HeadlessBackend& operator=(const HeadlessBackend&) = delete;

    // Listens on 127.0.0.1 and prints the page's address as the first line of stdout.
    Result<> start(App& app) override;
    int run() override;
    // Any thread.
    void quit(int code) override;
    void emit(const std::string& event, const std::string& payload_json) override;
    void emit_to(const std::string& page, const std::string& event,
                 const std::string& payload_json) override;
    WindowHandle* main_window() override;
    TrayDouble* tray() override { return &tray_; }
    DesktopHelpers* desktop() override { return &desktop_; }
    ClipboardDouble* clipboard() override { return &clipboard_; }
    ShortcutDouble* shortcuts() override { return &shortcuts_; }
    // Under test control a restart is recorded and the program ends (the test
    // starts it again if it wants to); otherwise it restarts for real, as on a
    // desktop.
    Result<> restart(const RestartCommand& command) override;

    // Registers a route that is reachable only with test control on. A name
    // registered again replaces the earlier handler. Main thread only.
    void add_test_route(std::string name, TestRoute handler);

    const Options& options() const { return options_; }
    // What the page asked of the desktop doubles.
    CallLog& calls() { return calls_; }
    // The port being listened on; 0 until start() succeeded.
    std::uint16_t port() const;

private:
    Options options_;
    CallLog calls_;
    DesktopDouble desktop_{calls_};  // after the log it records into
    ClipboardDouble clipboard_{calls_};
    ShortcutDouble shortcuts_{calls_};
    TestRoutes test_routes_;
    MainLoop loop_;
    WindowDouble window_{calls_};
    TrayDouble tray_{calls_};
    std::unique_ptr<Server> server_;
};

}  // namespace olix::shell::headless
