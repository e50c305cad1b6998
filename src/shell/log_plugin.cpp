#include "shell/log_plugin.hpp"

#include "common/log.hpp"
#include "shell/app.hpp"
#include "shell/args.hpp"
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

bool LogPlugin::handle(App&, std::string_view command, Invoke& call) {
    if (command != "log") {
        return false;
    }
    const Args args(call);
    auto level = args.optional<std::uint64_t>("level");
    auto message = args.required<std::string>("message");
    if (!level || !message) {
        call.responder.reject((!level ? level.error() : message.error()).message());
        return true;
    }
    const std::uint64_t value = level->value_or(3);
    if (value < 1 || value > 5) {
        call.responder.reject("invalid argument `level` for command `" + call.command +
                              "`: expected 1 to 5");
        return true;
    }
    log::write(static_cast<log::Level>(value), "webview", *message);
    call.responder.resolve(nullptr);
    return true;
}

}  // namespace olix::shell
