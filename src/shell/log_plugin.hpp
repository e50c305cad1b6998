#pragma once
// The log plugin: installs the process-wide logger (minimum level info) when
// the application is built, writing to standard error and to a log file.

#include "shell/plugin.hpp"

namespace olix::shell {

class LogPlugin final : public Plugin {
public:
    std::string_view name() const override { return "log"; }
    Result<> initialize(App& app) override;
};

}  // namespace olix::shell
