#pragma once
// The global-shortcut plugin: "plugin:global-shortcut|register, unregister",
// over the back end's shortcut host. Where the application manages
// ChosenShortcuts, what the page registers is kept for the next start.

#include "shell/plugin.hpp"

namespace olix::shell {

class GlobalShortcutPlugin final : public Plugin {
public:
    std::string_view name() const override { return "global-shortcut"; }
    bool handle(App& app, std::string_view command, Invoke& call) override;
};

// Takes the shortcuts that the page registered last time (ChosenShortcuts),
// before the page is up: their presses wait for it.
void hold_chosen_shortcuts(App& app);

}  // namespace olix::shell
