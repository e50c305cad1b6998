#include "app/run.hpp"

#include <malloc.h>
#include <pthread.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/carried_copies.hpp"
#include "app/command_dispatcher.hpp"
#include "app/managed_state.hpp"
#include "app/model_preparation.hpp"
#include "common/byte_budget.hpp"
#include "common/log.hpp"
#include "common/panic.hpp"
#include "common/private_dir.hpp"
#include "common/settings_file.hpp"
#include "common/try.hpp"
#include "database/database.hpp"
#include "database/statement_groups.hpp"
#include "database/statement_pool.hpp"
#include "inference/ort_runtime.hpp"
#include "shell/chosen_shortcuts.hpp"
#include "shell/clipboard_plugin.hpp"
#include "shell/core_plugins.hpp"
#include "shell/embedded_assets.hpp"
#include "shell/events.hpp"
#include "shell/global_shortcut_plugin.hpp"
#include "shell/gtk/gtk.hpp"
#include "shell/headless/headless.hpp"
#include "shell/instance_lock.hpp"
#include "shell/log_plugin.hpp"
#include "shell/page_settings.hpp"
#include "shell/page_up.hpp"
#include "shell/path_plugin.hpp"
#include "shell/paths.hpp"
#include "shell/system_plugins.hpp"
#include "shell/tray_plugin.hpp"
#include "shell/updater/updater_plugin.hpp"
#include "shell/window_plugin.hpp"

namespace olix {

namespace {

constexpr std::size_t context_stack_bytes = 8 * 1024 * 1024;
// The allocator gives each thread that allocates an arena of its own, up to
// eight per core, and each keeps what it once held. Our threads mostly wait:
// the main loop keeps the first arena and every other thread shares one more
// (about 1 MB less after start), their small blocks still cached per thread.
constexpr int malloc_arenas = 2;
// The way out's last try to store the copies that wait for olix.db.
constexpr std::chrono::milliseconds last_try = std::chrono::seconds(2);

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

// The page's own settings from the user's links.json; none when there is no
// such file or no home to look in.
ReadSettings<shell::PageSettings> page_settings(const shell::AppContext& context) {
    auto config = shell::app_config_dir(context.identifier);
    return config ? shell::load_page_settings(*config / "links.json")
                  : ReadSettings<shell::PageSettings>{};
}

// Every way out: the copies that wait for olix.db are tried once more, and
// what still waits stays in their file for the next start.
void carry_over(CarriedCopies& carried) {
    const std::size_t stored = carried.store_once(std::chrono::steady_clock::now() + last_try);
    if (stored > 0) {
        log::info(log::target_app, std::to_string(stored) +
                                       (stored == 1 ? " copy that waited for olix.db was"
                                                    : " copies that waited for olix.db were") +
                                       " stored on the way out");
    }
    if (const std::size_t left = carried.count(); left > 0) {
        log::warn(log::target_app, carried_over_line(left));
    }
    log::flush();
}

// The copies that the last run left waiting, before the page asks for them.
Result<> take_over_copies(shell::App& app, CarriedCopies& carried) {
    OLIX_TRY_AS(const std::filesystem::path data, app.app_data_dir());
    OLIX_TRY_AS(const std::size_t count, carried.open(data),
                "the copies that waited for olix.db cannot be read");
    if (count > 0) {
        log::info(log::target_app, taken_over_line(count));
    }
    return {};
}

std::unique_ptr<shell::Backend> make_backend(const RunOptions& options, shell::PageSettings page,
                                             std::function<void()> display_lost) {
    std::vector<std::string> hashes;
    for (std::string_view hash : shell::page_assets()->script_hashes("/index.html")) {
        hashes.emplace_back(hash);
    }
    if (options.headless) {
        shell::headless::Options headless{options.port, options.test_control, std::move(hashes),
                                          std::move(page), options.live_screen};
        if (options.request_time) {
            headless.request_time = *options.request_time;
        }
        return shell::headless::make_backend(headless);
    }
    return shell::gtk::make_backend(
        {std::move(hashes), std::move(page), options.live_screen, std::move(display_lost)});
}

// The data folder and the history's files in it, checked before anything is
// written there: a folder or file that is not the user's own ends the start,
// with what to do about it. The lines say what was made private, for the log
// once it is up.
std::vector<std::string> check_data_folder(const shell::AppContext& context) {
    auto data = shell::app_data_dir(context.identifier);
    if (!data) {
        return {};  // the start fails on its own
    }
    std::vector<std::string> notes;
    const Result<> checked = [&]() -> Result<> {
        OLIX_TRY_AS(const std::optional<std::string> tightened, create_own_dir(*data));
        if (tightened) {
            notes.push_back(*tightened);
        }
        const std::filesystem::path instance = *data / "instance";
        OLIX_TRY(refuse_foreign(instance, "folder"));
        OLIX_TRY(check_history_files(*data));
        // A folder that others could write may hold more of what they put
        // there (models/ with a runtime library of theirs, say).
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(*data, error)) {
            OLIX_TRY(refuse_other_users(entry.path(), "file or folder"));
        }
        if (std::filesystem::is_directory(instance, error)) {
            // The lock's own trouble here is told when it is taken.
            if (auto made = create_own_dir(instance); made && *made) {
                notes.push_back(**made);
            }
        }
        return {};
    }();
    if (!checked) {
        std::fprintf(stderr, "olix: %s\n", checked.error().message().c_str());
        std::_Exit(1);
    }
    return notes;
}

// The one Olix of this user, display and data directory, or none when the
// place cannot be told (no display, no home: the start fails on its own).
// When another Olix holds it, that one is asked to show its strip and this
// process ends here; so it does when no way of being the one works, as two
// would take every copy twice.
std::unique_ptr<shell::InstanceLock> claim_instance(const shell::AppContext& context) {
    const char* display = std::getenv("DISPLAY");
    auto data = shell::app_data_dir(context.identifier);
    if (display == nullptr || *display == '\0' || !data) {
        return nullptr;
    }
    const shell::InstancePlace place = shell::instance_place(*data, display);
    // The one that holds it may be ending, or not yet listening.
    for (int attempt = 0; attempt < 3; ++attempt) {
        auto lock = shell::InstanceLock::take(place);
        if (!lock) {
            std::fprintf(stderr, "olix: %s\n", lock.error().message().c_str());
            std::_Exit(1);
        }
        if (*lock) {
            return std::move(*lock);
        }
        const Result<> asked = shell::ask_to_show(place);
        if (asked) {
            std::fprintf(stdout, "Olix is already running on display %s: its strip is shown\n",
                         display);
            std::fflush(stdout);
            std::_Exit(0);
        }
        if (attempt == 2) {
            std::fprintf(stderr, "olix: Olix is already running on display %s: %s\n", display,
                         asked.error().message().c_str());
            std::_Exit(1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return nullptr;
}

constexpr const char* usage =
    "usage: olix [--help] [--live-screen] [--headless [--port N] [--test-control]]\n"
    "  --help          this text\n"
    "  --live-screen   show the live speech-translation screen instead of the history strip\n"
    "  --headless      serve the page and its commands on 127.0.0.1 instead of a window\n"
    "  --port N        the loopback port (0, the default, picks a free one)\n"
    "  --test-control  the test routes of the headless shell\n";

}  // namespace

Result<RunOptions> parse_options(int argc, const char* const* argv) {
    RunOptions options;
    options.arguments.assign(argv, argv + argc);
    bool port_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help") {
            options.help = true;
        } else if (argument == "--headless") {
            options.headless = true;
        } else if (argument == "--live-screen") {
            options.live_screen = true;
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
        } else if (argument == "--request-time-ms" && i + 1 < argc) {
            const std::string_view text = argv[++i];
            unsigned milliseconds = 0;
            const auto parsed =
                std::from_chars(text.data(), text.data() + text.size(), milliseconds);
            if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size() ||
                milliseconds == 0) {
                return fail("--request-time-ms needs a number of milliseconds, not " +
                            std::string(text));
            }
            options.request_time = std::chrono::milliseconds(milliseconds);
        } else {
            return fail("unknown argument " + std::string(argument));
        }
    }
    if ((port_given || options.test_control || options.request_time) && !options.headless) {
        return fail("--port and --test-control go with --headless");
    }
    return options;
}

int app_main(int argc, const char* const* argv) {
    auto options = parse_options(argc, argv);
    if (!options) {
        std::fprintf(stderr, "olix: %s\n%s", options.error().message().c_str(), usage);
        return 2;
    }
    if (options->help) {
        std::fputs(usage, stdout);
        return 0;
    }
    run(*options);
}

shell::AppContext context_thread_body(std::shared_ptr<const shell::AssetSource> assets) {
    return shell::build_app_context(std::move(assets));
}

void run(const RunOptions& options) {
    install_panic_hook();
    // Before any other thread allocates.
    mallopt(M_ARENA_MAX, malloc_arenas);
    // Before any other thread is there to read the environment.
    inference::ort::keep_runtime_quiet();
    if (!options.headless) {
        shell::gtk::prepare_web_engine_environment();
    }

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
    builder.manage(std::make_shared<StatementPool>());
    builder.manage(std::make_shared<StatementGroups>());
    builder.manage(std::make_shared<AnswerBudget>());
    builder.manage(std::make_shared<shell::PageUp>());
    builder.manage(std::make_shared<ModelPreparation>());
    const auto carried = std::make_shared<CarriedCopies>();
    builder.manage(carried);
    builder.plugin(std::make_unique<shell::AutostartPlugin>());
    auto process = std::make_unique<shell::ProcessPlugin>();
    process->set_restart_arguments(options.arguments);
    builder.plugin(std::move(process));
    builder.plugin(std::make_unique<shell::UpdaterPlugin>());
    builder.invoke_handler(command_dispatcher);

    shell::AppContext context = build_context_on_big_stack(shell::page_assets());
    const std::vector<std::string> made_private = check_data_folder(context);
    // The strip's Olix only: the headless shell and the live screen's window
    // take no copies of the desktop's clipboard.
    std::unique_ptr<shell::InstanceLock> instance;
    if (!options.headless && !options.live_screen) {
        instance = claim_instance(context);
    }
    ReadSettings<shell::PageSettings> page = page_settings(context);
    // The live screen takes no copies, and leaves their file to the strip's Olix.
    const bool takes_copies = !options.live_screen;
    // The back end needs links.json before the log plugin installs the
    // logger, so a problem with the file is logged once the plugins are up.
    // The strip's shortcuts as the page registered them last, taken at once.
    if (!options.headless && !options.live_screen) {
        if (auto data = shell::app_data_dir(context.identifier)) {
            builder.manage(std::make_shared<shell::ChosenShortcuts>(*data / "shortcuts.json"));
        }
    }
    builder.setup(
        [problem = std::move(page.problem), made_private, carried, takes_copies](shell::App& app) {
            for (const std::string& line : made_private) {
                log::warn(log::target_app, line);
            }
            if (problem) {
                log::warn(log::target_app, *problem);
            }
            shell::hold_chosen_shortcuts(app);
            if (const Result<> taken = takes_copies ? take_over_copies(app, *carried) : Result<>{};
                !taken) {
                log::warn(log::target_app, taken.error().message());
            }
            return setup_models(app);
        });
    auto backend =
        make_backend(options, std::move(page.value), [carried] { carry_over(*carried); });

    std::unique_ptr<shell::App> app = builder.build(std::move(context), std::move(backend));
    if (instance) {
        instance->serve([&app] { app->emit(shell::show_request_event, nullptr); });
    }
    auto exit_code = app->run();
    if (!exit_code) {
        panic("error while running olix application: " + exit_code.error().message());
    }
    carry_over(*carried);
    std::_Exit(*exit_code);
}

}  // namespace olix
