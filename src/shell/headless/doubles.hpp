#pragma once
// In-memory stand-ins for the desktop (window, clipboard, tray, shortcuts)
// and the test-control routes that drive them.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shell/events.hpp"
#include "shell/headless/call_log.hpp"
#include "shell/tray.hpp"
#include "shell/window.hpp"

namespace olix::shell {
class App;
}

namespace olix::shell::headless {

class HeadlessBackend;

// The page's window: whether it is shown, on one monitor that tests may
// replace. Every call is written to the call log.
class WindowDouble final : public WindowHandle {
public:
    explicit WindowDouble(CallLog& calls) : calls_(calls) {}

    void show() override;
    void hide() override;
    bool is_visible() const override { return visible_; }
    std::vector<Monitor> available_monitors() const override { return {monitor_}; }
    void set_size(int width, int height) override;
    void set_position(int x, int y) override;

    void set_monitor(Monitor monitor) { monitor_ = std::move(monitor); }
    const Monitor& monitor() const { return monitor_; }

private:
    CallLog& calls_;
    bool visible_ = false;  // created hidden, as the desktop window is
    Monitor monitor_{"headless", 0, 0, 1920, 1080, 1.0};
};

// Tray icons and menus that exist only as records; tests click them through
// the `tray` and `menu` routes.
class TrayDouble final : public TrayHost {
public:
    explicit TrayDouble(CallLog& calls) : calls_(calls) {}

    Result<std::uint64_t> new_menu(std::vector<MenuItem> items, ChannelSend send) override;
    Result<> new_tray(TraySpec spec, ChannelSend send) override;
    Result<> set_visible(const std::string& id, bool visible) override;
    Result<> set_icon(const std::string& id, const std::optional<std::string>& icon) override;

    // Sends a Click to the tray `id`, or to the last one made.
    Result<> click(const std::optional<std::string>& id, const std::string& button,
                   const std::string& state);
    // Sends {"id": item} on the channel of the last menu made.
    Result<> activate(const std::string& item);

private:
    CallLog& calls_;
    std::map<std::string, ChannelSend> trays_;
    std::string last_tray_;
    std::uint64_t next_menu_ = 1;
    ChannelSend last_menu_;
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
