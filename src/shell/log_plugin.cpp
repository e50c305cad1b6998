#include "shell/log_plugin.hpp"

#include "common/log.hpp"
#include "shell/app.hpp"
#include "shell/paths.hpp"

namespace olix::shell {

Result<> LogPlugin::initialize(App& app) {
    std::vector<log::Sink> sinks{log::stderr_sink()};
    // The log file is a convenience: without a writable directory the log still reaches stderr.
    if (auto dir = app_log_dir(app.context().identifier); dir && create_private_dir(*dir)) {
        sinks.push_back(log::file_sink((*dir / (app.context().product_name + ".log")).string()));
    }
    log::install(std::make_unique<log::Logger>(log::Level::Info, std::move(sinks)));
    return {};
}

}  // namespace olix::shell
