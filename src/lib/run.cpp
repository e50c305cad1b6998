#include "lib/run.hpp"

#include <pthread.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <thread>

#include "audio/init.hpp"
#include "common/log.hpp"
#include "common/panic.hpp"
#include "lib/command_dispatcher.hpp"
#include "lib/managed_state.hpp"
#include "shell/clipboard_plugin.hpp"
#include "shell/core_plugins.hpp"
#include "shell/embedded_assets.hpp"
#include "shell/global_shortcut_plugin.hpp"
#include "shell/gtk/gtk.hpp"
#include "shell/headless/headless.hpp"
#include "shell/log_plugin.hpp"
#include "shell/path_plugin.hpp"
#include "shell/system_plugins.hpp"
#include "shell/tray_plugin.hpp"
#include "shell/updater/updater_plugin.hpp"
#include "shell/window_plugin.hpp"

namespace olix {

namespace {

constexpr std::size_t context_stack_bytes = 8 * 1024 * 1024;

// Builds the application context on a thread of its own with an 8 MiB stack
// and waits for it: the main thread's stack is smaller than building may need.
shell::AppContext build_context_on_big_stack(std::shared_ptr<const shell::AssetSource> assets) {
    struct Job {
        std::shared_ptr<const shell::AssetSource> assets;
        std::optional<shell::AppContext> context;
    } job{std::move(assets), std::nullopt};

    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, context_stack_bytes);
    pthread_t thread;
    const int created = pthread_create(
        &thread, &attributes,
        [](void* data) -> void* {
            auto* self = static_cast<Job*>(data);
            self->context = context_thread_body(std::move(self->assets));
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attributes);
    if (created != 0) {
        panic("unable to create thread with 8MiB stack");
    }
    pthread_join(thread, nullptr);
    return std::move(*job.context);
}

std::unique_ptr<shell::Backend> make_backend(const RunOptions& options) {
    std::vector<std::string> hashes;
    for (std::string_view hash : shell::page_assets()->script_hashes("/index.html")) {
        hashes.emplace_back(hash);
    }
    if (options.headless) {
        return shell::headless::make_backend(
            {options.port, options.test_control, std::move(hashes)});
    }
    return shell::gtk::make_backend({std::move(hashes)});
}

}  // namespace

Result<RunOptions> parse_options(int argc, const char* const* argv) {
    RunOptions options;
    options.arguments.assign(argv, argv + argc);
    bool port_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--headless") {
            options.headless = true;
        } else if (argument == "--test-control") {
            options.test_control = true;
        } else if (argument == "--port") {
            if (i + 1 >= argc) {
                return fail("--port needs a number");
            }
            const std::string_view text = argv[++i];
            const auto parsed =
                std::from_chars(text.data(), text.data() + text.size(), options.port);
            if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size()) {
                return fail("--port needs a number from 0 to 65535, not " + std::string(text));
            }
            port_given = true;
        } else {
            return fail("unknown argument " + std::string(argument));
        }
    }
    if ((port_given || options.test_control) && !options.headless) {
        return fail("--port and --test-control go with --headless");
    }
    return options;
}

int app_main(int argc, const char* const* argv) {
    auto options = parse_options(argc, argv);
    if (!options) {
        std::fprintf(stderr, "olix: %s\nusage: olix [--headless [--port N] [--test-control]]\n",
                     options.error().message().c_str());
        return 2;
    }
    run(*options);
}

shell::AppContext context_thread_body(std::shared_ptr<const shell::AssetSource> assets) {
    return shell::build_app_context(std::move(assets));
}

Result<std::filesystem::path> models_dir(const shell::App& app) {
    auto data = app.app_data_dir();
    if (!data) {
        return data;
    }
    return *data / "models";
}

void init_audio_thread(std::filesystem::path models) {
    audio::init(models);
}

Result<> setup_models(shell::App& app) {
    auto models = models_dir(app);
    if (!models) {
        panic(models.error().message());
    }
    try {
        std::thread(init_audio_thread, std::move(*models)).detach();
    } catch (const std::system_error&) {
        panic("failed to spawn thread");
    }
    return {};
}

void run(const RunOptions& options) {
    install_panic_hook();

    shell::Builder builder;
    builder.plugin(std::make_unique<shell::EventPlugin>());
    builder.plugin(std::make_unique<shell::AppInfoPlugin>());
    builder.plugin(std::make_unique<shell::WindowPlugin>());
    builder.plugin(std::make_unique<shell::PathPlugin>());
    builder.plugin(std::make_unique<shell::TrayPlugin>());
    builder.plugin(std::make_unique<shell::MenuPlugin>());
    builder.plugin(std::make_unique<shell::ClipboardPlugin>());
    builder.plugin(std::make_unique<shell::GlobalShortcutPlugin>());
    builder.manage(std::make_shared<ListenerState>());
    builder.plugin(std::make_unique<shell::LogPlugin>());
    builder.plugin(std::make_unique<shell::OsPlugin>());
    builder.plugin(std::make_unique<shell::OpenerPlugin>());
    builder.manage(std::make_shared<Recorder>());
    builder.plugin(std::make_unique<shell::AutostartPlugin>());
    auto process = std::make_unique<shell::ProcessPlugin>();
    process->set_restart_arguments(options.arguments);
    process->set_real_restart(!options.test_control);
    builder.plugin(std::move(process));
    builder.plugin(std::make_unique<shell::UpdaterPlugin>());
    builder.invoke_handler(command_dispatcher);
    builder.setup(setup_models);

    shell::AppContext context = build_context_on_big_stack(shell::page_assets());

    std::unique_ptr<shell::App> app = builder.build(std::move(context), make_backend(options));
    auto exit_code = app->run();
    if (!exit_code) {
        panic("error while running olix application: " + exit_code.error().message());
    }
    log::flush();
    std::_Exit(*exit_code);
}

}  // namespace olix
