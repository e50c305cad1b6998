#include "shell/context.hpp"

#include "build_config.hpp"
#include "common/panic.hpp"
#include "common/try.hpp"

namespace olix::shell {

namespace {

Result<WindowConfig> parse_window(const nlohmann::json& windows) {
    if (!windows.is_array() || windows.size() != 1 || !windows[0].is_object()) {
        return fail("app.windows must hold exactly one window");
    }
    const nlohmann::json& w = windows[0];
    WindowConfig window;
    window.label = w.value("label", window.label);
    window.url = w.value("url", window.url);
    window.title = w.value("title", window.title);
    window.width = w.value("width", window.width);
    window.height = w.value("height", window.height);
    window.resizable = w.value("resizable", window.resizable);
    window.visible = w.value("visible", window.visible);
    window.decorations = w.value("decorations", window.decorations);
    window.always_on_top = w.value("alwaysOnTop", window.always_on_top);
    window.skip_taskbar = w.value("skipTaskbar", window.skip_taskbar);
    window.focus = w.value("focus", window.focus);
    return window;
}

}  // namespace

Result<AppContext> parse_app_context(const nlohmann::json& config,
                                     std::shared_ptr<const AssetSource> assets) {
    try {
        AppContext context;
        context.product_name = config.at("productName").get<std::string>();
        context.version = config.at("version").get<std::string>();
        context.identifier = config.at("identifier").get<std::string>();
        OLIX_TRY_AS(WindowConfig window, parse_window(config.at("app").at("windows")));
        context.main_window = std::move(window);
        if (const auto updater = config.value("/plugins/updater"_json_pointer, nlohmann::json());
            updater.is_object()) {
            context.updater.endpoints = updater.value("endpoints", std::vector<std::string>{});
            context.updater.pubkey = updater.value("pubkey", std::string());
        }
        context.assets = std::move(assets);
        return context;
    } catch (const nlohmann::json::exception& failure) {
        return fail(std::string("invalid configuration: ") + failure.what());
    }
}

AppContext build_app_context(std::shared_ptr<const AssetSource> assets) {
    auto context =
        parse_app_context(nlohmann::json::parse(build::configuration), std::move(assets));
    if (!context) {
        panic(context.error().message());
    }
    return std::move(*context);
}

}  // namespace olix::shell
