#include "shell/app.hpp"

#include "common/try.hpp"
#include "shell/access.hpp"
#include "shell/main_loop.hpp"
#include "shell/paths.hpp"

namespace olix::shell {

bool split_plugin_command(std::string_view name, std::string_view& plugin,
                          std::string_view& command) {
    constexpr std::string_view prefix = "plugin:";
    if (!name.starts_with(prefix)) {
        return false;
    }
    name.remove_prefix(prefix.size());
    const auto bar = name.find('|');
    if (bar == std::string_view::npos || bar == 0 || bar + 1 == name.size()) {
        return false;
    }
    plugin = name.substr(0, bar);
    command = name.substr(bar + 1);
    return true;
}

App::App(AppContext context, StateManager state, std::vector<std::unique_ptr<Plugin>> plugins,
         InvokeHandler handler, SetupHook setup, std::unique_ptr<Backend> backend)
    : context_(std::move(context)),
      state_(std::move(state)),
      plugins_(std::move(plugins)),
      handler_(std::move(handler)),
      setup_(std::move(setup)),
      runtime_(std::make_unique<Runtime>()),
      backend_(std::move(backend)) {}

App::~App() = default;

Result<std::filesystem::path> App::app_data_dir() const {
    return shell::app_data_dir(context_.identifier);
}

void App::handle(Invoke call) {
    trim_.touch();
    // Nothing reads the arguments of a call the page is not allowed to make.
    if (auto allowed = check_access(call); !allowed) {
        call.responder.reject(allowed.error().message());
        return;
    }
    std::string_view plugin_name;
    std::string_view command;
    if (split_plugin_command(call.command, plugin_name, command)) {
        for (auto& plugin : plugins_) {
            if (plugin->name() == plugin_name && plugin->handle(*this, command, call)) {
                return;
            }
        }
    } else if (handler_ && handler_(*this, call)) {
        return;
    }
    call.responder.reject("command " + call.command + " not found");
}

void App::emit(std::string event, const nlohmann::json& payload) {
    post_to_main([this, event = std::move(event), payload = to_json_text(payload)] {
        backend_->emit(event, payload);
    });
}

void App::emit_to(std::string page, std::string event, const nlohmann::json& payload) {
    post_to_main([this, page = std::move(page), event = std::move(event),
                  payload = to_json_text(payload)] { backend_->emit_to(page, event, payload); });
}

Result<int> App::run() {
    for (auto& plugin : plugins_) {
        OLIX_TRY(plugin->initialize(*this),
                 "plugin " + std::string(plugin->name()) + " failed to initialize");
    }
    OLIX_TRY(backend_->start(*this));
    if (setup_) {
        OLIX_TRY(setup_(*this), "setup failed");
    }
    return backend_->run();
}

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
    plugins_.push_back(std::move(plugin));
    return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
    handler_ = std::move(handler);
    return *this;
}

Builder& Builder::setup(SetupHook hook) {
    setup_ = std::move(hook);
    return *this;
}

std::unique_ptr<App> Builder::build(AppContext context, std::unique_ptr<Backend> backend) {
    return std::make_unique<App>(std::move(context), std::move(state_), std::move(plugins_),
                                 std::move(handler_), std::move(setup_), std::move(backend));
}

}  // namespace olix::shell
