#include "headless_run.hpp"

#include <utility>

#include "shell/main_loop.hpp"

namespace olix::testing_support {

HeadlessRun::~HeadlessRun() {
    if (client_thread_.joinable()) {
        client_thread_.join();
    }
}

Result<> HeadlessRun::started(shell::App& app) {
    printed_ = capture_ ? capture_->finish() : "";
    const auto end = printed_.find('\n');
    const Endpoint endpoint =
        headless_endpoint(end == std::string::npos ? "" : printed_.substr(0, end));
    if (endpoint.port == 0) {
        return fail("unexpected first line of stdout: " + printed_);
    }
    client_thread_ = std::thread([this, &app, endpoint] {
        client_(endpoint);
        shell::post_to_main([&app] { app.backend().quit(0); });
    });
    return {};
}

Result<int> HeadlessRun::run(shell::App& app, std::function<void(const Endpoint&)> client) {
    client_ = std::move(client);
    capture_.emplace();
    auto code = app.run();
    printed_ = capture_->finish();
    if (client_thread_.joinable()) {
        client_thread_.join();
    }
    return code;
}

}  // namespace olix::testing_support
