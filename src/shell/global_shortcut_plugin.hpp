#pragma once
// The global-shortcut plugin: "plugin:global-shortcut|register, unregister",
// over the back end's shortcut host.

#include "shell/plugin.hpp"

namespace olix::shell {

class GlobalShortcutPlugin final : public Plugin {
public:
    std::string_view name() const override { return "global-shortcut"; }
    bool handle(App& app, std::string_view command, Invoke& call) override;
};

}  // namespace olix::shell
