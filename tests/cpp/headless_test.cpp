// The headless back end over real HTTP on loopback: the application runs its
// main loop on the test's thread while a client thread talks to it with libcurl.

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

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using olix::shell::headless::HeadlessBackend;
using olix::shell::headless::Options;
namespace shell = olix::shell;
using namespace olix::testing_support;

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
std::vector<std::string> listening_addresses(std::uint16_t port) {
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
std::size_t open_descriptors() {
    const std::filesystem::directory_iterator entries("/proc/self/fd");
    return static_cast<std::size_t>(std::distance(begin(entries), end(entries)));
}

// The bytes this process has taken from malloc and not given back.
std::size_t heap_in_use() {
    const struct mallinfo2 heap = ::mallinfo2();
    return heap.uordblks + heap.hblkhd;
}

// The status of an HTTP answer and its body, as a raw client read them.
std::pair<long, std::string> status_and_body(const std::string& answer) {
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

TEST_F(headless, ListensOnLoopbackAndPrintsItsAddressFirstWithAFreshToken) {
    std::vector<Endpoint> seen;
    for (int run = 0; run < 2; ++run) {
        Harness harness;
        const auto code = harness.run([&](const Endpoint& endpoint) {
            seen.push_back(endpoint);
            EXPECT_EQ(send(endpoint, {}).status, 200) << "the printed port serves the page";
            EXPECT_EQ(listening_addresses(endpoint.port), std::vector<std::string>{"0100007F"})
                << "listens on 127.0.0.1 only";
        });
        ASSERT_TRUE(code) << code.error().message();
        EXPECT_EQ(*code, 0);
        ASSERT_EQ(seen.size(), run + 1u);
        EXPECT_TRUE(harness.printed().starts_with(seen.back().first_line + "\n"));
    }
    EXPECT_NE(seen[0].token, seen[1].token);
}

TEST_F(headless, FailsToStartOnAPortThatIsTaken) {
    LoopbackListener taken(1);
    const std::uint16_t port = taken.port();
    ASSERT_NE(port, 0);

    Harness harness(Options{port, false});
    const auto code = harness.run([](const Endpoint&) {});
    ASSERT_FALSE(code);
    EXPECT_TRUE(code.error().message().starts_with(
        "cannot listen on 127.0.0.1:" + std::to_string(port) + ": "))
        << code.error().message();
    EXPECT_EQ(harness.printed(), "") << "no address is printed for a server that is not there";
}

TEST_F(headless, AnswersCommandCalls) {
    struct Case {
        std::string name;
        std::string command;  // as it appears in the path
        std::string body;
        json expected;
    };
    const std::vector<Case> cases{
        {"arguments",
         "echo",
         R"({"text":"hé","n":2})",
         {{"ok", {{"args", {{"text", "hé"}, {"n", 2}}}, {"raw_body", false}}}}},
        {"empty body", "echo", "", {{"ok", {{"args", json::object()}, {"raw_body", false}}}}},
        {"body that is not JSON",
         "echo",
         "{not json",
         {{"ok", {{"args", json::object()}, {"raw_body", true}}}}},
        {"number out of range",
         "echo",
         R"({"text":"a","deep":[{"n":1e400}]})",
         {{"ok", {{"args", json::object()}, {"raw_body", true}}}}},
        {"answer from another thread", "slow", R"({"n":3})", {{"ok", {{"n", 3}}}}},
        {"unknown command", "nope", "{}", {{"err", "command nope not found"}}},
        {"percent-decoded name",
         "plugin%3Aclipboard%7Cread_text",
         "",
         {{"err", "command plugin:clipboard|read_text not found"}}},
    };
    Harness harness;
    const auto code = harness.run([&](const Endpoint& endpoint) {
        for (const Case& c : cases) {
            const Reply reply = call(endpoint, c.command, c.body);
            EXPECT_EQ(reply.status, 200) << c.name;
            EXPECT_EQ(reply.header("content-type"), "application/json") << c.name;
            EXPECT_EQ(json::parse(reply.body, nullptr, false), c.expected)
                << c.name << ": " << reply.body;
        }
    });
    ASSERT_TRUE(code) << code.error().message();
}

// Copying or writing a value recurses once per level, so a deep one must never be built.
TEST_F(headless, RefusesJsonThatNestsTooDeepOrHoldsTooMuch) {
    const auto nested = [](std::size_t levels, const std::string& open, const std::string& close) {
        std::string text;
        for (std::size_t i = 0; i < levels; ++i) {
            text += open;
        }
        for (std::size_t i = 0; i < levels; ++i) {
            text += close;
        }
        return text;
    };
    // `count` entries of `entry`, joined by commas.
    const auto list = [](std::size_t count, const std::string& entry = "0") {
        std::string text = entry;
        for (std::size_t i = 1; i < count; ++i) {
            text += "," + entry;
        }
        return text;
    };
    const std::string emit = "plugin%3Aevent%7Cemit";
    const std::string too_deep = "JSON nested deeper than 256 levels";
    const std::string too_long = "JSON with more than 32766 entries in one list or object";
    struct Case {
        std::string name;
        std::string path;
        std::string body;
        long status;
        std::string answer;  // the error text; empty for an answer that is not an error
    };
    const std::vector<Case> cases{
        {"100,000 arrays", "/ipc/" + emit,
         R"({"event":"e","payload":)" + nested(100'000, "[", "]") + "}", 400,
         "invalid arguments for command `plugin:event|emit`: " + too_deep},
        {"100,000 objects", "/ipc/echo", nested(100'000, R"({"a":)", "}"), 400,
         "invalid arguments for command `echo`: " + too_deep},
        {"never closed", "/ipc/echo", nested(100'000, "[", ""), 400,
         "invalid arguments for command `echo`: " + too_deep},
        {"test control", "/test/ping", nested(100'000, "[", "]"), 400,
         "test control ping: " + too_deep},
        {"at the limit", "/ipc/" + emit, R"({"event":"e","payload":)" + nested(255, "[", "]") + "}",
         200, ""},
        {"brackets in a text", "/ipc/echo", R"({"text":")" + std::string(100'000, '[') + R"("[{"})",
         200, ""},
        // A value takes many times its text: a long list of tiny ones is refused unbuilt.
        {"more parameters than SQLite binds", "/ipc/echo", R"({"params":[)" + list(32'767) + "]}",
         400, "invalid arguments for command `echo`: " + too_long},
        {"as many as SQLite binds", "/ipc/" + emit,
         R"({"event":"e","payload":[)" + list(32'766) + "]}", 200, ""},
        {"too many entries in all", "/ipc/echo", "[" + list(1'100, "[" + list(1'000) + "]") + "]",
         400, "invalid arguments for command `echo`: JSON with more than 1048576 entries in all"},
    };
    Harness harness(Options{0, true});
    harness.backend().add_test_route(
        "ping", [](const json& body, shell::Responder answer) { answer.resolve(body.size()); });
    const auto code = harness.run([&](const Endpoint& endpoint) {
        for (const Case& c : cases) {
            const Reply reply =
                send(endpoint, {"POST", c.path, {"X-Olix-Token: {token}"}, c.body, {}});
            EXPECT_EQ(reply.status, c.status) << c.name;
            const json answer = json::parse(reply.body, nullptr, false);
            if (c.answer.empty()) {
                EXPECT_TRUE(answer.contains("ok")) << c.name << ": " << reply.body.substr(0, 200);
            } else {
                EXPECT_EQ(answer, json({{"err", c.answer}})) << c.name;
            }
        }
        EXPECT_EQ(call(endpoint, "echo", "").status, 200) << "the server still answers";
    });
    ASSERT_TRUE(code) << code.error().message();
}

TEST_F(headless, RefusesRequestsWithoutTokenOrFromElsewhere) {
    struct Case {
        std::string name;
        std::string method;
        std::string path;
        std::vector<std::string> headers;
        long status;
        std::optional<std::string> refusal;  // the error text; none for accepted calls
    };
    const std::string token = "X-Olix-Token: {token}";
    const std::string no_token = "request refused: missing or wrong X-Olix-Token";
    const std::vector<Case> cases{
        {"no token", "POST", "/ipc/echo", {}, 401, no_token},
        {"wrong token", "POST", "/ipc/echo", {"X-Olix-Token: {wrong}"}, 401, no_token},
        {"longer token", "POST", "/ipc/echo", {"X-Olix-Token: {token}0"}, 401, no_token},
        {"events without token", "GET", "/events", {}, 401, no_token},
        {"test control without token", "POST", "/test/x", {}, 401, no_token},
        {"wrong Host",
         "POST",
         "/ipc/echo",
         {token, "Host: evil.example:{port}"},
         403,
         "request refused: wrong Host"},
        {"Host with another port",
         "POST",
         "/ipc/echo",
         {token, "Host: 127.0.0.1:1"},
         403,
         "request refused: wrong Host"},
        {"page file with wrong Host",
         "GET",
         "/index.html",
         {"Host: evil.example:{port}"},
         403,
         "request refused: wrong Host"},
        {"foreign Origin",
         "POST",
         "/ipc/echo",
         {token, "Origin: http://evil.example"},
         403,
         "request refused: foreign Origin"},
        {"Origin with another scheme",
         "POST",
         "/ipc/echo",
         {token, "Origin: https://127.0.0.1:{port}"},
         403,
         "request refused: foreign Origin"},
        {"command by GET", "GET", "/ipc/echo", {token}, 405, "method not allowed"},
        {"Host localhost", "POST", "/ipc/echo", {token, "Host: localhost:{port}"}, 200, {}},
        {"Origin of the page",
         "POST",
         "/ipc/echo",
         {token, "Origin: http://127.0.0.1:{port}"},
         200,
         {}},
        {"Origin localhost",
         "POST",
         "/ipc/echo",
         {token, "Origin: http://localhost:{port}"},
         200,
         {}},
    };
    Harness harness;
    const auto code = harness.run([&](const Endpoint& endpoint) {
        for (const Case& c : cases) {
            const std::size_t calls_before = harness.calls();
            const Reply reply = send(endpoint, {c.method, c.path, c.headers, "{}", {}});
            EXPECT_EQ(reply.status, c.status) << c.name;
            EXPECT_EQ(harness.calls() - calls_before, c.refusal ? 0u : 1u) << c.name;
            if (c.refusal) {
                EXPECT_EQ(json::parse(reply.body, nullptr, false), json({{"err", *c.refusal}}))
                    << c.name << ": " << reply.body;
            }
        }
    });
    ASSERT_TRUE(code) << code.error().message();
}

TEST_F(headless, RefusesABodyOnItsHeadersAlone) {
    struct Case {
        std::string name;
        std::string host;
        std::vector<std::string> headers;
        long status;
        std::string refusal;
        std::string request = "POST /ipc/echo";
    };
    const std::string token = "X-Olix-Token: {token}";
    const std::string gigabyte = "Content-Length: 1073741824";
    const std::string too_large = "request refused: the body is larger than 64 MiB";
    // Anyone may ask for the page's files: a body there must cost nothing either.
    const std::string takes_none = "request refused: this request takes no body";
    const std::string one_mib = "Content-Length: 1048576";
    const std::vector<Case> cases{
        {"no token",
         "127.0.0.1:{port}",
         {gigabyte},
         401,
         "request refused: missing or wrong X-Olix-Token"},
        {"wrong Host",
         "evil.example:{port}",
         {token, gigabyte},
         403,
         "request refused: wrong Host"},
        {"foreign Origin",
         "127.0.0.1:{port}",
         {token, "Origin: http://evil.example", gigabyte},
         403,
         "request refused: foreign Origin"},
        {"a gigabyte", "127.0.0.1:{port}", {token, gigabyte}, 413, too_large},
        {"a byte too many",
         "127.0.0.1:{port}",
         {token, "Content-Length: 67108865"},
         413,
         too_large},
        {"no length",
         "127.0.0.1:{port}",
         {token, "Transfer-Encoding: chunked"},
         411,
         "request refused: a body needs a Content-Length"},
        {"a page file", "127.0.0.1:{port}", {one_mib}, 413, takes_none, "GET /"},
        {"another page file", "127.0.0.1:{port}", {one_mib}, 413, takes_none, "HEAD /app.js"},
        {"the event stream", "127.0.0.1:{port}", {token, one_mib}, 413, takes_none, "GET /events"},
        {"a command by GET",
         "127.0.0.1:{port}",
         {token, one_mib},
         405,
         "method not allowed",
         "GET /ipc/echo"},
    };
    Harness harness;
    const auto code = harness.run([&](const Endpoint& endpoint) {
        for (const Case& c : cases) {
            std::string head = c.request + " HTTP/1.1\r\nHost: " + c.host + "\r\n";
            for (const std::string& header : c.headers) {
                head += header + "\r\n";
            }
            // The body is never sent: the answer must come from the headers alone.
            RawConnection client(endpoint.port);
            ASSERT_TRUE(client.write(endpoint.fill(head + "\r\n"))) << c.name;
            const auto [status, body] = status_and_body(client.read("", 5s));
            EXPECT_EQ(status, c.status) << c.name << ": " << body;
            EXPECT_EQ(json::parse(body, nullptr, false), json({{"err", c.refusal}})) << c.name;
            EXPECT_TRUE(client.closed()) << c.name << ": the server closes the connection";
        }
        EXPECT_EQ(call(endpoint, "echo", "").status, 200) << "the server still answers";
    });
    ASSERT_TRUE(code) << code.error().message();
    EXPECT_EQ(harness.calls(), 1u) << "only the last call reached a command";
}

// Browsers and curl keep a connection open after the answer and close it
// later themselves; the server must let go of its side then.
TEST_F(headless, KeepsItsDescriptorsFlatOverTenThousandConnections) {
    const std::vector<Request> requests{
        {"GET", "/", {}, {}, {}},
        {"POST", "/ipc/echo", {"X-Olix-Token: {token}"}, R"({"n":1})", {}},
        {"POST", "/ipc/echo", {}, "{}", {}},  // refused: no token
    };
    Harness harness;
    const auto code = harness.run([&](const Endpoint& endpoint) {
        EXPECT_EQ(send(endpoint, requests[0]).status, 200);  // whatever a first answer sets up
        const std::size_t before = open_descriptors();
        for (int i = 0; i < 10'000; ++i) {
            const Reply reply = send(endpoint, requests[i % requests.size()]);
            if (reply.code != CURLE_OK) {
                ADD_FAILURE() << "request " << i << ": " << curl_easy_strerror(reply.code);
                break;
            }
        }
        // The last few connections may still be closing on the server's side.
        EXPECT_LE(open_descriptors(), before + 4);
        const Reply last = send(endpoint, requests[1]);
        EXPECT_EQ(last.status, 200) << "the server still answers";
        EXPECT_EQ(last.header("connection"), "close");
    });
    ASSERT_TRUE(code) << code.error().message();
}

// What the server library answers itself, before any check of ours (a path
// it cannot decode, "OPTIONS *", headers it cannot read), and connections that
// end without a request: the server lets go of each of them too.
TEST_F(headless, LetsGoOfTheConnectionsTheLibraryAnswersItself) {
    const std::vector<std::string> requests{
        "GET /%00 HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n",
        "OPTIONS * HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n",
        "GET / HTTP/1.1\r\nHost 127.0.0.1\r\n\r\n",
        "GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n",
        "",
    };
    Harness harness;
    const auto code = harness.run([&](const Endpoint& endpoint) {
        EXPECT_EQ(send(endpoint, {}).status, 200);  // whatever a first answer sets up
        const std::size_t before = open_descriptors();
        for (int i = 0; i < 200; ++i) {
            const std::string& request = requests[i % requests.size()];
            RawConnection client(endpoint.port);
            ASSERT_TRUE(client.connected(5s));
            if (!request.empty()) {
                ASSERT_TRUE(client.write(endpoint.fill(request)));
                // The answer, but not the end: a client closes when it likes.
                const std::string answer = client.read("\r\n\r\n", 5s);
                ASSERT_TRUE(answer.starts_with("HTTP/1.1 ")) << request << ": " << answer;
            }
        }
        // The server sees the last few ends a moment later.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (open_descriptors() > before + 2 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
        }
        EXPECT_LE(open_descriptors(), before + 2);
        EXPECT_EQ(call(endpoint, "echo", "").status, 200) << "the server still answers";
    });
    ASSERT_TRUE(code) << code.error().message();
}

// A request whose headers or body never end holds its connection only for
// the request time.
TEST_F(headless, ClosesAConnectionWhoseRequestNeverEnds) {
    const std::pair<std::string, std::string> cases[] = {
        {"headers", "GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"},
        {"body",
         "POST /ipc/echo HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nX-Olix-Token: {token}\r\n"
         "Content-Length: 100\r\n\r\n{\"a\":"},
    };
    Options options;
    options.request_time = 300ms;
    Harness harness(options);
    const auto code = harness.run([&](const Endpoint& endpoint) {
        for (const auto& [name, request] : cases) {
            const auto started = std::chrono::steady_clock::now();
            RawConnection half(endpoint.port);
            ASSERT_TRUE(half.write(endpoint.fill(request))) << name;
            // A whole request on another connection meanwhile is answered at once.
            EXPECT_EQ(call(endpoint, "echo", "").status, 200) << name;
            half.read("", 10s);
            EXPECT_TRUE(half.closed()) << name << ": the half-sent request is let go";
            EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms) << name;
        }
    });
    ASSERT_TRUE(code) << code.error().message();
    EXPECT_EQ(harness.calls(), 2u) << "only the whole calls reached a command";
}

// A client that sends a body that is too large without waiting for the
// server's word reads the refusal, not a reset.
TEST_F(headless, AnswersABodyThatIsTooLargeEvenWhileItIsBeingSent) {
    constexpr std::size_t body_bytes = 64 * 1024 * 1024 + 1;
    Harness harness;
    const auto code = harness.run([&](const Endpoint& endpoint) {
        RawConnection client(endpoint.port);
        const std::string head = endpoint.fill(
            "POST /ipc/echo HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nX-Olix-Token: {token}\r\n"
            "Content-Length: " +
            std::to_string(body_bytes) + "\r\n\r\n");
        ASSERT_TRUE(client.write(head));
        // All of it, as a client that does not look for an early answer sends it.
        const std::string chunk(1024 * 1024, 'x');
        std::size_t sent = 0;
        while (sent + chunk.size() <= body_bytes && client.write(chunk)) {
            sent += chunk.size();
        }
        if (client.write(std::string(body_bytes - sent, 'x'))) {
            sent = body_bytes;
        }
        // A reset under the body is what a client reports, whatever it had read.
        EXPECT_EQ(sent, body_bytes) << "the connection was reset while the body went out";
        const auto [status, body] = status_and_body(client.read("", 10s));
        EXPECT_EQ(status, 413) << body;
        EXPECT_EQ(json::parse(body, nullptr, false),
                  json({{"err", "request refused: the body is larger than 64 MiB"}}));
        EXPECT_TRUE(client.closed());
        EXPECT_EQ(call(endpoint, "echo", "").status, 200) << "the server still answers";
    });
    ASSERT_TRUE(code) << code.error().message();
    EXPECT_EQ(harness.calls(), 1u) << "only the last call reached a command";
}

// Bodies announced by clients that then send nothing take no more than the
// bound together; small calls go on meanwhile.
TEST_F(headless, RefusesBodiesPastWhatItReceivesAtOnce) {
    const std::string head =
        "POST /ipc/echo HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nX-Olix-Token: {token}\r\n"
        "Content-Length: ";
    const std::string largest = std::to_string(64 << 20);
    Harness harness;
    const auto code = harness.run([&](const Endpoint& endpoint) {
        // Four of the largest take all of the 256 MiB.
        std::vector<RawConnection> held;
        for (int i = 0; i < 4; ++i) {
            held.emplace_back(endpoint.port);
            ASSERT_TRUE(held.back().write(endpoint.fill(head + largest + "\r\n\r\n")));
        }
        // The answer to a body of 1 MiB announced and not sent.
        const auto announce = [&](std::chrono::milliseconds wait) {
            RawConnection client(endpoint.port);
            EXPECT_TRUE(client.write(endpoint.fill(head + std::to_string(1 << 20) + "\r\n\r\n")));
            return status_and_body(client.read("", wait));
        };
        const auto [status, body] = announce(5s);
        EXPECT_EQ(status, 503) << body;
        EXPECT_EQ(json::parse(body, nullptr, false),
                  json({{"err",
                         "request refused: the bodies being received would be larger "
                         "than 256 MiB"}}));
        EXPECT_EQ(call(endpoint, "echo", R"({"n":1})").status, 200) << "a small call goes on";

        held.pop_back();
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        long later = 503;
        while (later == 503 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
            later = announce(200ms).first;
        }
        EXPECT_NE(later, 503) << "room again once a client has gone";
    });
    ASSERT_TRUE(code) << code.error().message();
}

// Answers that their clients do not read take no more than the budget
// together, and a client that takes nothing is let go with what it left.
TEST_F(headless, RefusesAnswersPastTheirBudgetAndLetsGoOfClientsThatReadNothing) {
    constexpr std::size_t budget = 8 << 20;
    constexpr std::size_t answer = 3 << 20;  // two fit, the third does not
    Options options;
    options.idle_time = 300ms;
    Harness harness(options, budget);
    const auto code = harness.run([&](const Endpoint& endpoint) {
        const std::size_t before = heap_in_use();
        const std::string body = R"({"bytes":)" + std::to_string(answer) + "}";
        std::vector<RawConnection> clients;
        std::vector<std::string> starts;
        for (int i = 0; i < 3; ++i) {
            clients.emplace_back(endpoint.port, 4096);
            ASSERT_TRUE(clients.back().write(endpoint.fill(
                "POST /ipc/big HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nX-Olix-Token: {token}\r\n"
                "Content-Length: " +
                std::to_string(body.size()) + "\r\n\r\n" + body)));
            // The answer's first bytes, then nothing more.
            starts.push_back(status_and_body(clients.back().read("{\"", 5s)).second);
        }
        EXPECT_EQ(std::ranges::count_if(
                      starts,
                      [](const std::string& start) { return start.starts_with("{\"ok\":\"xxx"); }),
                  2)
            << "answers within the budget";
        const std::string refusal =
            json({{"err", "refused: the answers waiting to be sent would be larger than 8 MiB"}})
                .dump();
        EXPECT_EQ(starts[2].substr(0, refusal.size()), refusal);

        std::this_thread::sleep_for(1s);  // more than the idle time
        const std::size_t kept = std::max(heap_in_use(), before) - before;
        EXPECT_LT(kept, answer) << "bytes kept for clients that read nothing";
        for (std::size_t i = 0; i < 2; ++i) {
            const std::string got = status_and_body(clients[i].read("", 5s)).second;
            EXPECT_TRUE(clients[i].closed()) << i;
            EXPECT_LT(got.size(), answer) << i << ": the rest of the answer was let go";
        }
        EXPECT_EQ(call(endpoint, "big", body).status, 200) << "a reader is answered";
    });
    ASSERT_TRUE(code) << code.error().message();
}

// A large body is parsed on a worker: a call sent while it is parsed is
// answered first.
TEST_F(headless, ParsesLargeBodiesOffTheMainLoop) {
    // A million entries of 50 bytes each: a second or so of parsing.
    std::string large = "[";
    const std::string entry = "\"" + std::string(48, 'x') + "\"";
    for (int list = 0; list < 1000; ++list) {
        large += list == 0 ? "[" : ",[";
        for (int i = 0; i < 1000; ++i) {
            large += i == 0 ? entry : "," + entry;
        }
        large += "]";
    }
    large += "]";
    Harness harness;
    const auto code = harness.run([&](const Endpoint& endpoint) {
        RawConnection slow(endpoint.port);
        ASSERT_TRUE(slow.write(endpoint.fill(
            "POST /ipc/nope HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nX-Olix-Token: {token}\r\n"
            "Content-Length: " +
            std::to_string(large.size()) + "\r\n\r\n" + large)));
        std::this_thread::sleep_for(100ms);  // while it is read, then parsed
        EXPECT_EQ(call(endpoint, "echo", "").status, 200);
        const auto [status, body] = status_and_body(slow.read("\"}", 10ms));
        EXPECT_EQ(status, 0) << "the large call was answered first: " << body;
        EXPECT_EQ(status_and_body(slow.read("\"}", 30s)).second,
                  R"({"err":"command nope not found"})");
    });
    ASSERT_TRUE(code) << code.error().message();
}

TEST_F(headless, QueuesAThousandClientsThatArriveWhileItIsBusy) {
    constexpr std::size_t clients = 1000;
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur < 4 * clients && files.rlim_max >= 4 * clients) {
        files.rlim_cur = 4 * clients;  // both ends of every connection live in this process
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    Harness harness;
    const auto code = harness.run([&](const Endpoint& endpoint) {
        std::thread busy([&] { call(endpoint, "block", ""); });
        harness.wait_until_blocked();
        // Nothing is accepted now: the connections wait in the listen queue.
        std::vector<RawConnection> connections;
        for (std::size_t i = 0; i < clients; ++i) {
            connections.emplace_back(endpoint.port);
        }
        // One deadline for all, so that a queue that turns them away fails in seconds.
        auto deadline = std::chrono::steady_clock::now() + 3s;
        const auto left = [&] {
            return std::max(0ms, std::chrono::duration_cast<std::chrono::milliseconds>(
                                     deadline - std::chrono::steady_clock::now()));
        };
        std::vector<RawConnection*> connected;
        for (RawConnection& connection : connections) {
            if (connection.connected(left()) &&
                connection.write(
                    endpoint.fill("GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n"))) {
                connected.push_back(&connection);
            }
        }
        harness.release();
        busy.join();
        EXPECT_EQ(connected.size(), clients)
            << "connections were turned away while the server was busy";
        deadline = std::chrono::steady_clock::now() + 10s;
        std::size_t answered = 0;
        for (RawConnection* connection : connected) {
            answered += status_and_body(connection->read("", left())).first == 200 ? 1 : 0;
        }
        EXPECT_EQ(answered, connected.size()) << "each queued client is answered";
    });
    ASSERT_TRUE(code) << code.error().message();
}

TEST_F(headless, ServesThePageFilesWithoutTheToken) {
    struct Case {
        std::string method;
        std::string path;
        long status;
        std::string body;  // checked for 200 only
        std::string type;
    };
    const std::vector<Case> cases{
        {"GET", "/", 200, "<p>index</p>", "text/html; charset=utf-8"},
        {"GET", "/index.html", 200, "<p>index</p>", "text/html; charset=utf-8"},
        {"GET", "/app.js?v=3", 200, "let x = 1;", "text/javascript; charset=utf-8"},
        {"HEAD", "/app.js", 200, "", "text/javascript; charset=utf-8"},
        {"GET", "/missing.js", 404, "", ""},
        {"GET", "/App.js", 404, "", ""},
        {"POST", "/index.html", 405, "", ""},
    };
    Harness harness;
    const auto code = harness.run([&](const Endpoint& endpoint) {
        for (const Case& c : cases) {
            const std::string name = c.method + " " + c.path;
            const Reply reply = send(endpoint, {c.method, c.path, {}, {}, {}});
            EXPECT_EQ(reply.status, c.status) << name;
            if (c.status == 200) {
                // The document gets the OS facts first; every other file is served as stored.
                const bool document = c.body == "<p>index</p>";
                const std::string facts = document ? "<script>window.__olixOs = " : "";
                EXPECT_TRUE(reply.body.starts_with(facts) && reply.body.ends_with(c.body))
                    << name << ": " << reply.body;
                EXPECT_EQ(reply.header("content-type"), c.type) << name;
                EXPECT_EQ(reply.header("cache-control"), "no-store") << name;
            }
        }
    });
    ASSERT_TRUE(code) << code.error().message();
}

TEST_F(headless, WritesEventsToEveryOpenStream) {
    const std::string first =
        "data: {\"event\":\"clip-added\",\"payload\":{\"id\":7,\"text\":\"hé\"}}\n\n";
    const std::string second = "data: {\"event\":\"cleared\",\"payload\":null}\n\n";
    Harness harness;
    std::vector<Reply> replies(3);
    const auto code = harness.run([&](const Endpoint& endpoint) {
        // Two streams at once: the event goes out once both are open.
        std::latch open(2);
        std::vector<std::thread> readers;
        for (int i = 0; i < 2; ++i) {
            readers.emplace_back([&, i] {
                StreamReader reader{"", first, [&] { open.count_down(); }};
                replies[i] = read_events(endpoint, reader);
                if (!reader.opened) {
                    open.count_down();  // the failure shows below; do not wait for it
                }
            });
        }
        open.wait();
        harness.app().emit("clip-added", {{"id", 7}, {"text", "hé"}});
        for (auto& reader : readers) {
            reader.join();
        }
        // Those two clients are gone; a new stream still gets the next event.
        StreamReader reader{"", second, [&] { harness.app().emit("cleared", nullptr); }};
        replies[2] = read_events(endpoint, reader);
    });
    ASSERT_TRUE(code) << code.error().message();
    const std::vector<std::string> expected{first, first, second};
    for (std::size_t i = 0; i < replies.size(); ++i) {
        EXPECT_EQ(replies[i].status, 200) << i;
        EXPECT_EQ(replies[i].header("content-type"), "text/event-stream") << i;
        EXPECT_EQ(replies[i].header("cache-control"), "no-store") << i;
        EXPECT_TRUE(replies[i].body.starts_with(": ok\n\n")) << replies[i].body;
        EXPECT_TRUE(replies[i].body.ends_with(expected[i])) << replies[i].body;
    }
}

TEST_F(headless, LetsGoOfAnEventReaderThatFallsBehind) {
    Harness harness;
    const auto code = harness.run([&](const Endpoint& endpoint) {
        RawConnection stuck(endpoint.port, 4096);
        ASSERT_TRUE(stuck.write(endpoint.fill(
            "GET /events HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nX-Olix-Token: {token}\r\n\r\n")));
        ASSERT_NE(stuck.read(": ok\n\n", 5s).find(": ok\n\n"), std::string::npos);
        // From here on the reader reads nothing while 128 MiB of events go out.
        const std::size_t before = heap_in_use();
        const json payload = std::string(64 * 1024, 'x');
        for (int i = 0; i < 2048; ++i) {
            harness.app().emit("big", payload);
        }
        std::promise<void> sent;
        shell::post_to_main([&] { sent.set_value(); });  // after every event above
        sent.get_future().wait();
        const std::size_t kept = std::max(heap_in_use(), before) - before;
        EXPECT_LT(kept, 16u << 20) << "bytes kept for a reader that reads nothing";
        stuck.read("", 10s);  // what was under way, then the end
        EXPECT_TRUE(stuck.closed()) << "the reader is let go";

        StreamReader reader{"", "data: {\"event\":\"after\"",
                            [&] { harness.app().emit("after", 1); }};
        EXPECT_EQ(read_events(endpoint, reader).status, 200) << "a new reader is served";
        EXPECT_TRUE(reader.text.ends_with("data: {\"event\":\"after\",\"payload\":1}\n\n"));
    });
    ASSERT_TRUE(code) << code.error().message();
}

TEST_F(headless, SendsWhatIsForOneLoadOfThePageToThatLoadOnly) {
    const std::string mine = "data: {\"event\":\"__channel:3\",\"payload\":1}\n\n";
    const std::string all = "data: {\"event\":\"olix://blur\",\"payload\":null}\n\n";
    Harness harness;
    std::vector<Reply> replies(3);
    const std::vector<std::string> pages{"a-1", "b_2", ""};
    const auto code = harness.run([&](const Endpoint& endpoint) {
        std::latch open(3);
        std::vector<std::thread> readers;
        for (std::size_t i = 0; i < pages.size(); ++i) {
            readers.emplace_back([&, i] {
                StreamReader reader{"", all, [&] { open.count_down(); }, false, pages[i]};
                replies[i] = read_events(endpoint, reader);
                if (!reader.opened) {
                    open.count_down();
                }
            });
        }
        open.wait();
        harness.app().emit_to("a-1", "__channel:3", 1);
        harness.app().emit("olix://blur", nullptr);
        for (auto& reader : readers) {
            reader.join();
        }
        for (const std::string& bad :
             std::vector<std::string>{"a b", std::string(65, 'x'), "a\xc3\xa9"}) {
            const Reply refused = send(
                endpoint,
                {"POST", "/ipc/echo", {"X-Olix-Token: {token}", "X-Olix-Page: " + bad}, "{}", {}});
            EXPECT_EQ(refused.status, 400) << bad;
            EXPECT_EQ(refused.body, R"({"err":"request refused: malformed X-Olix-Page"})") << bad;
        }
    });
    ASSERT_TRUE(code) << code.error().message();
    // The page it is for, and a reader that is no page, hear it; the other page does not.
    EXPECT_EQ(replies[0].body, ": ok\n\n" + mine + all);
    EXPECT_EQ(replies[1].body, ": ok\n\n" + all);
    EXPECT_EQ(replies[2].body, ": ok\n\n" + mine + all);
    EXPECT_EQ(harness.calls(), 0u);
}

TEST_F(headless, DropsTheAnswerOfAClientThatWentAway) {
    Harness harness;
    const auto code = harness.run([&](const Endpoint& endpoint) {
        Request hold{"POST", "/ipc/hold", {"X-Olix-Token: {token}"}, "{}", {}};
        hold.abort_when = [&] { return harness.holding(); };
        EXPECT_EQ(send(endpoint, hold).code, CURLE_ABORTED_BY_CALLBACK);
        // The held call is answered now, after its client left.
        EXPECT_EQ(call(endpoint, "release", "").body, R"({"ok":true})");
        EXPECT_EQ(call(endpoint, "echo", "").status, 200) << "the server still answers";
    });
    ASSERT_TRUE(code) << code.error().message();
}

TEST_F(headless, RoutesTestControlOnlyWhenEnabled) {
    struct Case {
        bool enabled;
        std::string method;
        std::string path;
        std::string body;
        long status;
        json expected;
    };
    const std::vector<Case> cases{
        {false, "POST", "/test/ping", "{}", 404, {{"err", "test control is off"}}},
        {true, "POST", "/test/ping", R"({"x":1})", 200, {{"ok", {{"x", 1}}}}},
        {true, "POST", "/test/ping", "", 200, {{"ok", json::object()}}},
        {true, "POST", "/test/nope", "{}", 404, {{"err", "unknown test control nope"}}},
        {true,
         "POST",
         "/test/ping",
         "{not json",
         400,
         {{"err", "test control ping: the body is not JSON"}}},
        {true,
         "POST",
         "/test/ping",
         R"({"x":1e400})",
         400,
         {{"err", "test control ping: the body is not JSON"}}},
        {true, "GET", "/test/ping", "", 405, {{"err", "method not allowed"}}},
    };
    for (const bool enabled : {false, true}) {
        Harness harness(Options{0, enabled});
        std::atomic<int> pinged = 0;
        harness.backend().add_test_route("ping", [&](const json& body, shell::Responder answer) {
            ++pinged;
            answer.resolve(body);
        });
        int expected_pings = 0;
        const auto code = harness.run([&](const Endpoint& endpoint) {
            for (const Case& c : cases) {
                if (c.enabled != enabled) {
                    continue;
                }
                const std::string name = c.method + " " + c.path + " " + c.body;
                const Reply reply =
                    send(endpoint, {c.method, c.path, {"X-Olix-Token: {token}"}, c.body, {}});
                EXPECT_EQ(reply.status, c.status) << name;
                EXPECT_EQ(json::parse(reply.body, nullptr, false), c.expected)
                    << name << ": " << reply.body;
                expected_pings += c.status == 200 ? 1 : 0;
            }
        });
        ASSERT_TRUE(code) << code.error().message();
        EXPECT_EQ(pinged.load(), expected_pings) << "enabled " << enabled;
    }
}

// Every route of the doubles reads named fields: a body that is JSON but not
// an object is refused before any of them sees it.
TEST_F(headless, RefusesTestControlBodiesThatAreNotObjects) {
    const std::vector<std::string> routes{"calls",      "clipboard", "focus-lost",
                                          "foreground", "menu",      "monitor",
                                          "shortcut",   "taskbar",   "tray"};
    const std::vector<std::string> bodies{"[]", R"([{"button":"Left"}])", "null", "1", R"("x")"};
    Harness harness(Options{0, true});
    const auto code = harness.run([&](const Endpoint& endpoint) {
        for (const std::string& route : routes) {
            for (const std::string& body : bodies) {
                const Reply reply =
                    send(endpoint, {"POST", "/test/" + route, {"X-Olix-Token: {token}"}, body, {}});
                EXPECT_EQ(reply.status, 400) << route << " " << body;
                EXPECT_EQ(
                    json::parse(reply.body, nullptr, false),
                    json({{"err", "test control " + route + ": the body is not a JSON object"}}))
                    << route << " " << body << ": " << reply.body;
            }
        }
        EXPECT_EQ(
            send(endpoint, {"POST", "/test/calls", {"X-Olix-Token: {token}"}, "{}", {}}).status,
            200)
            << "the server still answers";
    });
    ASSERT_TRUE(code) << code.error().message();
}

}  // namespace
