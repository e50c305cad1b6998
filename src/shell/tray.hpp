#pragma once
// The tray icons and their menus as the tray and menu plugins see them.
// Main thread only. Messages go to the page through the `send` functions the
// plugins hand in (each one writes to one of the page's channels).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/error.hpp"
#include "shell/channel_send.hpp"

namespace olix::shell {

struct MenuItem {
    std::string id;
    std::string text;
};

struct TraySpec {
    std::string id;
    std::optional<std::string> icon;  // a file; none gives the program's own icon
    std::optional<std::uint64_t> menu;
    bool menu_on_left_click = false;
};

class TrayHost {
public:
    virtual ~TrayHost() = default;
    // Activating an item sends {"id": item id}; answers the menu's number.
    virtual Result<std::uint64_t> new_menu(std::vector<MenuItem> items, ChannelSend send) = 0;
    // Clicks send {"type":"Click","button":…,"buttonState":…}. An id in use
    // (the page was loaded again) keeps its place in the tray and takes the
    // new page's image, menu and channel: only the newest page hears clicks.
    virtual Result<> new_tray(TraySpec spec, ChannelSend send) = 0;
    virtual Result<> set_visible(const std::string& id, bool visible) = 0;
    virtual Result<> set_icon(const std::string& id, const std::optional<std::string>& icon) = 0;
    // The text shown when the pointer rests on the icon; none shows no text.
    virtual Result<> set_tooltip(const std::string& id,
                                 const std::optional<std::string>& tooltip) = 0;
};

// The Click message of a tray icon: button "Left", "Right" or "Middle", state "Down" or "Up".
inline nlohmann::json tray_click(const std::string& button, const std::string& state) {
    return {{"type", "Click"}, {"button", button}, {"buttonState", state}};
}

}  // namespace olix::shell
