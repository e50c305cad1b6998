#pragma once
// The built application: its context, managed state, plugins, the command
// handler and the async runtime, driven by one back end's main loop.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/thread_pool.hpp"
#include "shell/backend.hpp"
#include "shell/context.hpp"
#include "shell/invoke.hpp"
#include "shell/plugin.hpp"
#include "shell/quiet_trim.hpp"
#include "shell/state.hpp"

namespace olix::shell {

class App;

// Answers a command call and returns true, or returns false for an unknown name.
using InvokeHandler = std::function<bool(App&, Invoke&)>;
using SetupHook = std::function<Result<>(App&)>;

class App {
public:
    App(AppContext context, StateManager state, std::vector<std::unique_ptr<Plugin>> plugins,
        InvokeHandler handler, SetupHook setup, std::unique_ptr<Backend> backend);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    const AppContext& context() const { return context_; }
    const StateManager& state() const { return state_; }
    Runtime& runtime() { return *runtime_; }
    Backend& backend() { return *backend_; }

    // The per-user data directory ($XDG_DATA_HOME/<identifier>).
    Result<std::filesystem::path> app_data_dir() const;

    // Entry point of every page call, on the main thread.
    void handle(Invoke call);

    // Sends an event with a JSON payload to the page. Any thread.
    void emit(std::string event, const nlohmann::json& payload);
    // The same, to one load of the page only (see Invoke::page). Any thread.
    void emit_to(std::string page, std::string event, const nlohmann::json& payload);

    // Initialises the plugins, starts the back end, runs the setup hook and
    // then the main loop; returns the exit code when the loop is quit.
    Result<int> run();

private:
    AppContext context_;
    StateManager state_;
    std::vector<std::unique_ptr<Plugin>> plugins_;
    InvokeHandler handler_;
    SetupHook setup_;
    std::unique_ptr<Runtime> runtime_;
    std::unique_ptr<Backend> backend_;
    QuietTrim trim_{std::chrono::seconds(5)};
};

class Builder {
public:
    template <class T>
    Builder& manage(std::shared_ptr<T> value) {
        state_.manage(std::move(value));
        return *this;
    }
    Builder& plugin(std::unique_ptr<Plugin> plugin);
    Builder& invoke_handler(InvokeHandler handler);
    Builder& setup(SetupHook hook);

    std::unique_ptr<App> build(AppContext context, std::unique_ptr<Backend> backend);

private:
    StateManager state_;
    std::vector<std::unique_ptr<Plugin>> plugins_;
    InvokeHandler handler_;
    SetupHook setup_;
};

// "plugin:clipboard|read_text" -> {"clipboard", "read_text"}; false for other names.
bool split_plugin_command(std::string_view name, std::string_view& plugin,
                          std::string_view& command);

}  // namespace olix::shell
