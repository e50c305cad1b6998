#pragma once
// A shell plugin: set up once when the application is built, in registration
// order, and asked for the page's "plugin:<name>|<command>" calls.

#include <string_view>

#include "common/error.hpp"
#include "shell/invoke.hpp"

namespace olix::shell {

class App;

class Plugin {
public:
    virtual ~Plugin() = default;
    virtual std::string_view name() const = 0;
    virtual Result<> initialize(App&) { return {}; }
    // Answers the call and returns true, or returns false for a command it does not have.
    virtual bool handle(App&, std::string_view /*command*/, Invoke& /*call*/) { return false; }
};

}  // namespace olix::shell
