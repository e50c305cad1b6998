#pragma once
// One application with the desktop back end and a test page. The page asks
// for its scenario, runs it through the bridge and reports with `done`; a
// timeout quits the loop so that a page that never reports fails instead of
// hanging.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/error.hpp"
#include "shell/invoke.hpp"

namespace olix::desktop_test {

// Answers the page's `probe` calls: the page waits for the answer.
using Probe = std::function<void(const std::string& step, const nlohmann::json& args,
                                 shell::Responder responder)>;

struct Outcome;

struct PageRun {
    std::string scenario;
    nlohmann::json input = nlohmann::json::object();
    Probe probe{};
    // Called when the loop has ended, while the application is still built.
    std::function<void(const Outcome&)> finished{};
};

struct Outcome {
    Result<int> code = 0;
    bool reported = false;  // the page called `done`
    nlohmann::json result;  // what it reported
};

// The page's colour, painted by its inline style.
inline constexpr std::string_view page_colour = "#12A060";  // rgb(18, 160, 96)

// The script that may run inline because its hash is in the policy.
std::string hashed_script_source();
// Its policy source, "'sha256-<base64>'".
std::string hashed_script_source_hash();

Outcome run_page(const PageRun& run);

}  // namespace olix::desktop_test
