#pragma once
// The clipboard plugin: "plugin:clipboard|<command>" for the page's queries,
// reads and writes and the change monitor, over the back end's clipboard host.
// Reads name the snapshot that the change event gave; without one they see
// the newest, or the clipboard read afresh while no monitor runs.

#include <memory>
#include <string>
#include <string_view>

#include "shell/plugin.hpp"

namespace olix::shell {

class ClipboardPlugin final : public Plugin {
public:
    std::string_view name() const override { return "clipboard"; }
    bool handle(App& app, std::string_view command, Invoke& call) override;

private:
    // The page that started the monitor last hears its changes: a reloaded
    // page or a second tab takes them over, so no change is captured twice.
    std::shared_ptr<std::string> monitor_page_ = std::make_shared<std::string>();
};

}  // namespace olix::shell
