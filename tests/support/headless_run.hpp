#pragma once
// An application run in this process behind the headless back end, and a
// client that talks to it over loopback: the client gets the address the back
// end prints first, runs on its own thread, and the main loop ends when it
// returns.

#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "common/error.hpp"
#include "endpoint.hpp"
#include "shell/app.hpp"
#include "stdout_capture.hpp"

namespace olix::testing_support {

class HeadlessRun {
public:
    HeadlessRun() = default;
    ~HeadlessRun();
    HeadlessRun(const HeadlessRun&) = delete;
    HeadlessRun& operator=(const HeadlessRun&) = delete;

    // The application's setup step: reads the address and starts the client.
    Result<> started(shell::App& app);
    // Runs `app`, whose setup calls started(), until `client` is done.
    Result<int> run(shell::App& app, std::function<void(const Endpoint&)> client);
    // What the application wrote to standard output until it was ready.
    const std::string& printed() const { return printed_; }

private:
    std::function<void(const Endpoint&)> client_;
    std::optional<StdoutCapture> capture_;
    std::string printed_;
    std::thread client_thread_;
};

}  // namespace olix::testing_support
