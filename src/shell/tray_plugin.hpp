#pragma once
// The tray and menu plugins: "plugin:tray|new, set_visible, set_icon,
// set_tooltip" and
// "plugin:menu|new", over the back end's tray host.

#include "shell/plugin.hpp"

namespace olix::shell {

class TrayPlugin final : public Plugin {
public:
    std::string_view name() const override { return "tray"; }
    bool handle(App& app, std::string_view command, Invoke& call) override;
};

class MenuPlugin final : public Plugin {
public:
    std::string_view name() const override { return "menu"; }
    bool handle(App& app, std::string_view command, Invoke& call) override;
};

}  // namespace olix::shell
