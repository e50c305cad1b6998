#pragma once
// The application context: who the program is, how its window looks and what
// its page is made of. It is built once at start and read-only from then on.

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/error.hpp"
#include "shell/assets.hpp"

namespace olix::shell {

struct WindowConfig {
    std::string label = "main";
    std::string url = "index.html";
    std::string title;
    int width = 800;
    int height = 600;
    bool resizable = true;
    bool visible = true;
    bool decorations = true;
    bool always_on_top = false;
    bool skip_taskbar = false;
    bool focus = true;  // whether showing the window also gives it the keyboard
};

struct UpdaterConfig {
    std::vector<std::string> endpoints;
    std::string pubkey;  // base64 of a two-line minisign public-key file
};

struct AppContext {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::shared_ptr<const AssetSource> assets;
    WindowConfig main_window{};
    UpdaterConfig updater{};
};

// Reads a configuration in the form of olix.conf.json.
Result<AppContext> parse_app_context(const nlohmann::json& config,
                                     std::shared_ptr<const AssetSource> assets);

// The context of this build: the configuration compiled in and the page's files.
// A configuration that does not parse is a fault of the build and ends the process.
AppContext build_app_context(std::shared_ptr<const AssetSource> assets);

}  // namespace olix::shell
