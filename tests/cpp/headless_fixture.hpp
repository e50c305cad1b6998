#pragma once
// The headless back end over real HTTP on loopback, as its suites share it:
// the application runs its main loop on the test's thread while a client
// thread talks to it with libcurl.

#include <arpa/inet.h>
#include <curl/curl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <latch>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/byte_budget.hpp"
#include "headless_run.hpp"
#include "http_client.hpp"
#include "loopback_listener.hpp"
#include "raw_connection.hpp"
#include "shell/app.hpp"
#include "shell/core_plugins.hpp"
#include "shell/headless/headless_backend.hpp"
#include "shell/main_loop.hpp"
#include "test_support.hpp"

namespace olix::headless_testing {

using namespace std::chrono_literals;
using namespace testing_support;
using nlohmann::json;
using shell::headless::HeadlessBackend;
using shell::headless::Options;

class TestAssets final : public shell::AssetSource {
public:
    std::optional<std::string> get(std::string_view path) const override {
        if (path == "/index.html") {
            return "<p>index</p>";
        }
        if (path == "/app.js") {
            return "let x = 1;";
        }
        return std::nullopt;
    }
};

// The local addresses listening on a TCP port, as /proc/net/tcp{,6} write them
// ("0100007F" is 127.0.0.1 on a little-endian machine).
inline std::vector<std::string> listening_addresses(std::uint16_t port) {
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, ":%04X", static_cast<unsigned>(port));
    std::vector<std::string> found;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // the column names
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state;
            fields >> slot >> local >> remote >> state;
            if (state == "0A" && local.ends_with(suffix)) {
                found.push_back(local.substr(0, local.find(':')));
            }
        }
    }
    return found;
}

// The descriptors this process holds; the server under test runs in it.
inline std::size_t open_descriptors() {
    const std::filesystem::directory_iterator entries("/proc/self/fd");
    return static_cast<std::size_t>(std::distance(begin(entries), end(entries)));
}

// The bytes this process has taken from malloc and not given back.
inline std::size_t heap_in_use() {
    const struct mallinfo2 heap = ::mallinfo2();
    return heap.uordblks + heap.hblkhd;
}

// The status of an HTTP answer and its body, as a raw client read them.
inline std::pair<long, std::string> status_and_body(const std::string& answer) {
    const auto body = answer.find("\r\n\r\n");
    if (!answer.starts_with("HTTP/1.1 ") || answer.size() < 12 || body == std::string::npos) {
        return {0, answer};
    }
    return {std::stol(answer.substr(9, 3)), answer.substr(body + 4)};
}

struct Seen {
    std::string command;
    json args;
    bool raw_body = false;
};

// One application behind the headless back end. run() drives it on this
// thread; the client runs on its own thread with the address from the first
// line of stdout, and the loop is quit once the client returns.
class Harness {
public:
    explicit Harness(Options options = {},
                     std::size_t answer_budget = olix::AnswerBudget::default_limit) {
        static const CURLcode curl_ready = curl_global_init(CURL_GLOBAL_DEFAULT);
        EXPECT_EQ(curl_ready, CURLE_OK);
        // A GLib critical means we misused the HTTP server; fail loudly.
        g_log_set_always_fatal(static_cast<GLogLevelFlags>(
            G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING));
        auto backend = std::make_unique<HeadlessBackend>(options);
        backend_ = backend.get();
        app_ = shell::Builder()
                   .plugin(std::make_unique<shell::EventPlugin>())
                   .manage(std::make_shared<olix::AnswerBudget>(answer_budget))
                   .invoke_handler(
                       [this](shell::App& app, shell::Invoke& call) { return handle(app, call); })
                   .setup([this](shell::App& app) { return run_.started(app); })
                   .build(shell::AppContext{"Olix", "0.0.0", "app.olix.test",
                                            std::make_shared<TestAssets>()},
                          std::move(backend));
    }

    HeadlessBackend& backend() { return *backend_; }
    shell::App& app() { return *app_; }
    const std::string& printed() const { return run_.printed(); }
    bool holding() const { return holding_.load(); }
    // The command "block" holds the main loop, and with it the server, until release().
    void wait_until_blocked() const { blocked_.wait(false); }
    void release() {
        released_.store(true);
        released_.notify_all();
    }
    std::size_t calls() const {
        std::lock_guard lock(mutex_);
        return seen_.size();
    }

    olix::Result<int> run(std::function<void(const Endpoint&)> client) {
        return run_.run(*app_, std::move(client));
    }

private:
    bool handle(shell::App& app, shell::Invoke& call) {
        {
            std::lock_guard lock(mutex_);
            seen_.push_back({call.command, call.args, call.raw_body});
        }
        if (call.command == "echo") {
            call.responder.resolve({{"args", call.args}, {"raw_body", call.raw_body}});
        } else if (call.command == "big") {
            // A text of {"bytes": N} bytes, quotes included.
            call.responder.resolve_json(
                "\"" + std::string(call.args.value("bytes", std::size_t{2}) - 2, 'x') + "\"");
        } else if (call.command == "slow") {
            app.runtime().spawn([responder = call.responder, args = call.args] {
                std::this_thread::sleep_for(20ms);
                responder.resolve(args);
            });
        } else if (call.command == "hold") {
            held_.emplace(call.responder);
            holding_.store(true);
        } else if (call.command == "block") {
            blocked_.store(true);
            blocked_.notify_all();
            released_.wait(false);
            call.responder.resolve(true);
        } else if (call.command == "release") {
            held_->resolve("too late");
            call.responder.resolve(true);
        } else {
            return false;
        }
        return true;
    }

    HeadlessBackend* backend_ = nullptr;
    std::unique_ptr<shell::App> app_;
    HeadlessRun run_;  // before the application goes, its client has ended
    mutable std::mutex mutex_;
    std::vector<Seen> seen_;
    std::optional<shell::Responder> held_;  // main thread only
    std::atomic<bool> holding_{false};
    std::atomic<bool> blocked_{false};
    std::atomic<bool> released_{false};
};

// Lower-case, so that `ctest -R headless` picks these tests.
class headless : public ::testing::Test {
protected:
    olix::testing_support::TempHome home_;
};

}  // namespace olix::headless_testing
