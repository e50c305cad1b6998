#pragma once
// The log plugin: installs the process-wide logger (minimum level info) when
// the application is built, writing to standard error and to a log file.

#include "shell/plugin.hpp"

namespace olix::shell {

class LogPlugin final : public Plugin {
public:
    std::string_view name() const override { return "log"; }
    Result<> initialize(App& app) override;
    // "log": {level (1 error … 5 trace), message} from the page, under the target "webview".
    bool handle(App& app, std::string_view command, Invoke& call) override;
};

}  // namespace olix::shell
