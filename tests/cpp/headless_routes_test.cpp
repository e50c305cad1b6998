// The routes behind the gate: command calls and their bodies, the page's
// files, test control.

#include "headless_fixture.hpp"

namespace olix::headless_testing {
namespace {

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
}  // namespace olix::headless_testing
