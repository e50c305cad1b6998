#pragma once
// Process start: the fatal-error hook, the shell with its managed state,
// plugins, command handler and setup hook, and the main loop.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "shell/app.hpp"
#include "shell/context.hpp"

namespace olix {

struct RunOptions {
    std::vector<std::string> arguments;  // the whole command line, for a restart
    bool headless = false;
    std::uint16_t port = 0;
    bool test_control = false;
    // The page shows the live speech-translation screen instead of the strip.
    bool live_screen = false;
    bool help = false;  // print the usage and end
    // The loopback server's time for a whole request, headers and body, when
    // not its own: for tests, so left out of the usage.
    std::optional<std::chrono::milliseconds> request_time;
};

// Parses the command line: [--help] [--live-screen] [--headless [--port N] [--test-control]].
Result<RunOptions> parse_options(int argc, const char* const* argv);

int app_main(int argc, const char* const* argv);

// Never returns while the application runs.
[[noreturn]] void run(const RunOptions& options);

shell::AppContext context_thread_body(std::shared_ptr<const shell::AssetSource> assets);

}  // namespace olix
