#pragma once
// The loopback back end: the same application behind an HTTP server on
// 127.0.0.1, for browser tests and for machines without a display.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "shell/backend.hpp"
#include "shell/page_settings.hpp"

namespace olix::shell::headless {

struct Options {
    std::uint16_t port = 0;  // 0 picks a free port
    bool test_control = false;
    // Script sources of the page's Content-Security-Policy beside 'self'.
    std::vector<std::string> script_hashes = {};
    // Handed to the page with the system's facts.
    PageSettings page = {};
    // The page shows the live speech-translation screen.
    bool live_screen = false;
    // A connection whose request, headers and body, has not all arrived by
    // then is closed.
    std::chrono::milliseconds request_time = std::chrono::seconds(5);
    // A connection whose client has taken nothing of its answer for this long
    // is closed, and what was left of the answer is let go.
    std::chrono::milliseconds idle_time = std::chrono::seconds(30);
};

std::unique_ptr<Backend> make_backend(const Options& options);

}  // namespace olix::shell::headless
