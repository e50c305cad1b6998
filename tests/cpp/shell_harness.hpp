#pragma once
// The loopback shell's components under test: in process over its doubles
// (answers and events kept in lists), or behind its real server on loopback.

#include <curl/curl.h>
#include <glib.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "headless_run.hpp"
#include "http_client.hpp"
#include "null_backend.hpp"
#include "shell/app.hpp"
#include "shell/headless/doubles.hpp"
#include "shell/headless/headless.hpp"

namespace olix::testing_support {

class TestAssets final : public shell::AssetSource {
public:
    std::optional<std::string> get(std::string_view path) const override {
        if (path == "/index.html") {
            return "<!doctype html><html><head><title>t</title>"
                   "<script type=\"module\" src=\"/app.js\"></script></head>"
                   "<body><header>h</header></body></html>";
        }
        if (path == "/app.js") {
            return "let x = 1;";
        }
        return std::nullopt;
    }
};

inline shell::AppContext test_context() {
    return shell::AppContext{"Olix", "0.0.0", "app.olix.test", std::make_shared<TestAssets>()};
}

// The loopback shell's doubles without its server: events are kept in a list.
class RecordingBackend final : public shell::Backend {
public:
    Result<> start(shell::App&) override { return {}; }
    int run() override { return 0; }
    void quit(int) override {}
    void emit(const std::string& event, const std::string& payload_json) override {
        events.push_back({{"event", event}, {"payload", nlohmann::json::parse(payload_json)}});
    }
    shell::WindowHandle* main_window() override { return &window; }
    shell::TrayHost* tray() override { return &trays; }
    shell::ClipboardHost* clipboard() override { return &clipboard_double; }

    // The events sent so far; they reach the back end through the main loop.
    const nlohmann::json& sent_events() {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        return events;
    }

    shell::headless::CallLog calls;
    shell::headless::WindowDouble window{calls};
    shell::headless::TrayDouble trays{calls};
    shell::headless::ClipboardDouble clipboard_double{calls};
    nlohmann::json events = nlohmann::json::array();
};

// One call and what it must answer: `ok` when `refusal` is empty, else an
// error that contains `refusal`.
struct AnswerCase {
    std::string command;
    nlohmann::json args;
    nlohmann::json ok;
    std::string refusal{};
};

// The envelope of one call, for components that answer at once. `page`: the
// load of the page that calls (Invoke::page).
inline nlohmann::json call(shell::App& app, const std::string& command, nlohmann::json args,
                           std::string page = {});

// Asks each case's command, `prefix` before it, and checks the answer.
inline void expect_answers(shell::App& app, const std::vector<AnswerCase>& cases,
                           const std::string& prefix = "") {
    for (const AnswerCase& c : cases) {
        const nlohmann::json answer = call(app, prefix + c.command, c.args);
        const std::string label = c.command + " " + c.args.dump();
        if (c.refusal.empty()) {
            EXPECT_EQ(answer, nlohmann::json({{"ok", c.ok}})) << label;
        } else {
            EXPECT_NE(answer.value("err", "").find(c.refusal), std::string::npos)
                << label << ": " << answer.dump();
        }
    }
}

inline nlohmann::json call(shell::App& app, const std::string& command, nlohmann::json args,
                           std::string page) {
    nlohmann::json envelope;
    app.handle(shell::Invoke{command, std::move(args), false, "main",
                             shell::Responder([&envelope](shell::Answer answer) {
                                 envelope = nlohmann::json::parse(answer.envelope());
                             }),
                             true, std::move(page)});
    return envelope;
}

template <class... Plugins>
std::vector<std::unique_ptr<shell::Plugin>> plugins() {
    std::vector<std::unique_ptr<shell::Plugin>> made;
    (made.push_back(std::make_unique<Plugins>()), ...);
    return made;
}

// Runs the application with `components` behind the loopback shell with test
// control on; the client runs on its own thread and the loop ends when it
// returns.
inline Result<int> run_headless(std::vector<std::unique_ptr<shell::Plugin>> components,
                                const std::function<void(const Endpoint&)>& client) {
    static const CURLcode curl_ready = curl_global_init(CURL_GLOBAL_DEFAULT);
    EXPECT_EQ(curl_ready, CURLE_OK);
    HeadlessRun run;
    shell::Builder builder;
    for (auto& component : components) {
        builder.plugin(std::move(component));
    }
    auto app = builder.setup([&](shell::App& started) { return run.started(started); })
                   .build(test_context(), shell::headless::make_backend({0, true, {}}));
    return run.run(*app, client);
}

inline Reply control(const Endpoint& endpoint, const std::string& route,
                     const nlohmann::json& body) {
    return send(endpoint, {"POST", "/test/" + route, {"X-Olix-Token: {token}"}, body.dump(), {}});
}

}  // namespace olix::testing_support
