#pragma once
// A test-control route: what answers POST /test/<name> under --test-control.

#include <functional>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/invoke.hpp"

namespace olix::shell::headless {

// Takes the JSON body ({} when empty) and the channel for the answer.
using TestRoute = std::function<void(const nlohmann::json& body, Responder responder)>;
// The routes by name.
using TestRoutes = std::map<std::string, TestRoute>;

}  // namespace olix::shell::headless
