#pragma once
// The window plugin: the page places, shows and hides its own window
// (plugin:window|available_monitors, set_size, set_position, show, hide, is_visible).

#include "shell/plugin.hpp"

namespace olix::shell {

class WindowPlugin final : public Plugin {
public:
    std::string_view name() const override { return "window"; }
    bool handle(App& app, std::string_view command, Invoke& call) override;
};

}  // namespace olix::shell
