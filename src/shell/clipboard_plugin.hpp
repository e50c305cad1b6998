#pragma once
// The clipboard plugin: "plugin:clipboard|<command>" for the page's queries,
// reads and writes and the change monitor, over the back end's clipboard host.
// Reads name the snapshot that the change event gave; without one they see
// the newest, or the clipboard read afresh while no monitor runs.

#include <memory>
#include <string>
#include <string_view>

#include "common/error.hpp"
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

// Shared with the back ends, which take images in the same forms.
// True when `bytes` start with the PNG signature.
bool is_png(std::string_view bytes);
// The bytes that `base64` stands for, refused unless they are a PNG.
Result<std::string> png_from_base64(const std::string& base64);
std::string to_base64(std::string_view bytes);

}  // namespace olix::shell
