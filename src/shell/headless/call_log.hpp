#pragma once
// What the page asked of the desktop doubles, in order, for tests to read
// back through POST /test/calls. Main thread only.

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace olix::shell::headless {

class CallLog {
public:
    // call: "<component>.<command>", e.g. "window.set_position".
    void record(std::string call, nlohmann::json args = nlohmann::json::object()) {
        entries_.push_back({{"call", std::move(call)}, {"args", std::move(args)}});
    }
    const nlohmann::json& entries() const { return entries_; }

private:
    nlohmann::json entries_ = nlohmann::json::array();
};

}  // namespace olix::shell::headless
