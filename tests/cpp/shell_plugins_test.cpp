// The window, path, tray and menu components over the loopback shell's
// doubles: every command's answers and refusals in process, then the doubles'
// test-control routes and the page's system facts over real HTTP.

#include <curl/curl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "http_client.hpp"
#include "shell/app.hpp"
#include "shell/headless/doubles.hpp"
#include "shell/headless/headless_backend.hpp"
#include "shell/main_loop.hpp"
#include "shell/os_facts.hpp"
#include "shell/path_plugin.hpp"
#include "shell/tray_plugin.hpp"
#include "shell/window_plugin.hpp"
#include "test_support.hpp"

namespace {

using nlohmann::json;
namespace shell = olix::shell;
namespace headless = olix::shell::headless;
using namespace olix::testing_support;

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

shell::AppContext test_context() {
    return shell::AppContext{"Olix", "0.0.0", "app.olix.test", std::make_shared<TestAssets>()};
}

std::unique_ptr<shell::App> build(std::unique_ptr<shell::Backend> backend) {
    return shell::Builder()
        .plugin(std::make_unique<shell::WindowPlugin>())
        .plugin(std::make_unique<shell::PathPlugin>())
        .plugin(std::make_unique<shell::TrayPlugin>())
        .plugin(std::make_unique<shell::MenuPlugin>())
        .build(test_context(), std::move(backend));
}

// The loopback shell's doubles without its server: events are kept in a list.
class RecordingBackend final : public shell::Backend {
public:
    olix::Result<> start(shell::App&) override { return {}; }
    int run() override { return 0; }
    void quit(int) override {}
    void emit(const std::string& event, const std::string& payload_json) override {
        events.push_back({{"event", event}, {"payload", json::parse(payload_json)}});
    }
    shell::WindowHandle* main_window() override { return &window; }
    shell::TrayHost* tray() override { return &trays; }

    headless::CallLog calls;
    headless::WindowDouble window{calls};
    headless::TrayDouble trays{calls};
    json events = json::array();
};

// The envelope of one call, answered at once by these components.
json call(shell::App& app, const std::string& command, json args) {
    json envelope;
    app.handle(shell::Invoke{command, std::move(args), false, "main",
                             shell::Responder([&envelope](shell::Answer answer) {
                                 envelope = json::parse(answer.envelope());
                             })});
    return envelope;
}

class shell_plugins : public ::testing::Test {
protected:
    TempHome home_;
};

TEST_F(shell_plugins, AnswerEachCommandAndRefuseBadArguments) {
    auto owned = std::make_unique<RecordingBackend>();
    RecordingBackend& backend = *owned;
    const auto app = build(std::move(owned));
    const std::filesystem::path exe_dir =
        std::filesystem::read_symlink("/proc/self/exe").parent_path();

    struct Case {
        std::string command;
        json args;
        json ok;                // the answer, when `refusal` is empty
        std::string refusal{};  // a text the error must contain
    };
    const json channel = {{"__channel", 7}};
    const std::vector<Case> cases{
        {"plugin:window|available_monitors", json::object(),
         json::array({{{"name", "headless"},
                       {"size", {{"width", 1920}, {"height", 1080}}},
                       {"position", {{"x", 0}, {"y", 0}}},
                       {"scaleFactor", 1.0}}})},
        {"plugin:window|set_size", {{"width", 1920}, {"height", 48}}, nullptr},
        {"plugin:window|set_position", {{"x", -10}, {"y", 1032}}, nullptr},
        {"plugin:window|set_size", {{"width", 1920}}, nullptr, "`height`"},
        {"plugin:window|set_size", {{"width", 0}, {"height", 48}}, nullptr, "`width`"},
        {"plugin:window|set_position", {{"x", "left"}, {"y", 0}}, nullptr, "`x`"},
        {"plugin:window|is_visible", json::object(), false},
        {"plugin:window|show", json::object(), nullptr},
        {"plugin:window|is_visible", json::object(), true},
        {"plugin:window|hide", json::object(), nullptr},
        {"plugin:path|resolve_directory",
         {{"directory", "resource"}, {"path", "../public/logo-black.png"}},
         (exe_dir.parent_path() / "public" / "logo-black.png").string()},
        {"plugin:path|resolve_directory",
         {{"directory", "resource"}, {"path", "./a/../b"}},
         (exe_dir / "b").string()},
        {"plugin:path|resolve_directory",
         {{"directory", "appData"}, {"path", "x"}},
         nullptr,
         "appData"},
        {"plugin:path|resolve_directory", {{"path", "x"}}, nullptr, "`directory`"},
        {"plugin:menu|new",
         {{"items", {{{"id", "show"}, {"text", "Show"}}, {{"id", "quit"}, {"text", "Quit"}}}},
          {"handler", {{"__channel", 9}}}},
         1},
        {"plugin:menu|new", {{"items", {{{"id", 3}}}}, {"handler", channel}}, nullptr, "`items`"},
        {"plugin:menu|new", {{"items", json::array()}}, nullptr, "`handler`"},
        {"plugin:tray|new",
         {{"id", "main"},
          {"icon", nullptr},
          {"menu", 1},
          {"showMenuOnLeftClick", false},
          {"handler", channel}},
         "main"},
        {"plugin:tray|new", {{"id", "main"}, {"handler", channel}}, nullptr, "exists already"},
        {"plugin:tray|new", {{"handler", channel}}, nullptr, "`id`"},
        {"plugin:tray|new", {{"id", "other"}, {"handler", 7}}, nullptr, "`handler`"},
        {"plugin:tray|set_visible", {{"id", "main"}, {"visible", false}}, nullptr},
        {"plugin:tray|set_visible", {{"id", "nope"}, {"visible", true}}, nullptr, "nope"},
        {"plugin:tray|set_visible", {{"id", "main"}}, nullptr, "`visible`"},
        {"plugin:tray|set_icon", {{"id", "main"}, {"icon", "/tmp/icon.png"}}, nullptr},
        {"plugin:tray|set_icon", {{"icon", nullptr}}, nullptr, "`id`"},
    };
    for (const Case& c : cases) {
        const json answer = call(*app, c.command, c.args);
        const std::string label = c.command + " " + c.args.dump();
        if (c.refusal.empty()) {
            EXPECT_EQ(answer, json({{"ok", c.ok}})) << label;
        } else {
            EXPECT_NE(answer.value("err", "").find(c.refusal), std::string::npos)
                << label << ": " << answer.dump();
        }
    }

    // Refused calls reach nothing: the log holds the accepted ones only, in order.
    std::vector<std::string> logged;
    for (const json& entry : backend.calls.entries()) {
        logged.push_back(entry["call"]);
    }
    EXPECT_EQ(logged, (std::vector<std::string>{"window.set_size", "window.set_position",
                                                "window.show", "window.hide", "menu.new",
                                                "tray.new", "tray.set_visible", "tray.set_icon"}));
    EXPECT_EQ(backend.calls.entries()[1]["args"], json({{"x", -10}, {"y", 1032}}));

    // The doubles speak on the channels the page handed in.
    ASSERT_TRUE(backend.trays.click(std::nullopt, "Left", "Down"));
    ASSERT_TRUE(backend.trays.activate("quit"));
    EXPECT_FALSE(backend.trays.click("nope", "Left", "Up"));
    while (g_main_context_iteration(nullptr, FALSE)) {
    }  // events reach the back end through the main loop
    EXPECT_EQ(backend.events,
              json::array(
                  {{{"event", "__channel:7"},
                    {"payload", {{"type", "Click"}, {"button", "Left"}, {"buttonState", "Down"}}}},
                   {{"event", "__channel:9"}, {"payload", {{"id", "quit"}}}}}));
}

TEST_F(shell_plugins, CommandsWithoutATrayOrWindowAreRefused) {
    class Bare final : public shell::Backend {
        olix::Result<> start(shell::App&) override { return {}; }
        int run() override { return 0; }
        void quit(int) override {}
        void emit(const std::string&, const std::string&) override {}
    };
    const auto app = build(std::make_unique<Bare>());
    for (const char* command : {"plugin:tray|new", "plugin:menu|new", "plugin:window|set_size"}) {
        EXPECT_TRUE(call(*app, command, json::object()).contains("err")) << command;
    }
}

// ---- over HTTP ------------------------------------------------------------

// Runs the application behind the loopback shell with test control on; the
// client runs on its own thread and the loop ends when it returns.
olix::Result<int> run_headless(const std::function<void(const Endpoint&)>& client) {
    static const CURLcode curl_ready = curl_global_init(CURL_GLOBAL_DEFAULT);
    EXPECT_EQ(curl_ready, CURLE_OK);
    const std::filesystem::path out = std::filesystem::path(std::getenv("HOME")) / "stdout";
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    EXPECT_NE(std::freopen(out.c_str(), "w", stdout), nullptr);
    std::thread client_thread;
    shell::App* running = nullptr;
    auto app = shell::Builder()
                   .plugin(std::make_unique<shell::WindowPlugin>())
                   .plugin(std::make_unique<shell::TrayPlugin>())
                   .plugin(std::make_unique<shell::MenuPlugin>())
                   .setup([&](shell::App&) -> olix::Result<> {
                       std::fflush(stdout);
                       std::ifstream in(out);
                       std::string line;
                       std::getline(in, line);
                       static const std::regex format(
                           R"(Olix headless: http://127\.0\.0\.1:([0-9]+)/\?token=([0-9a-f]+))");
                       std::smatch match;
                       if (!std::regex_match(line, match, format)) {
                           return olix::fail("unexpected first line: " + line);
                       }
                       const Endpoint endpoint{
                           line, static_cast<std::uint16_t>(std::stoi(match[1])), match[2]};
                       client_thread = std::thread([&, endpoint] {
                           client(endpoint);
                           shell::post_to_main([&] { running->backend().quit(0); });
                       });
                       return {};
                   })
                   .build(test_context(), headless::make_backend({0, true, {}}));
    running = app.get();
    auto code = app->run();
    if (client_thread.joinable()) {
        client_thread.join();
    }
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    return code;
}

Reply control(const Endpoint& endpoint, const std::string& route, const json& body) {
    return send(endpoint, {"POST", "/test/" + route, {"X-Olix-Token: {token}"}, body.dump(), {}});
}

TEST_F(shell_plugins, TestRoutesReachThePageAndIndexCarriesTheSystemFacts) {
    std::string events;
    json answers = json::object();
    Reply index;
    const auto code = run_headless([&](const Endpoint& endpoint) {
        const auto ipc = [&](const std::string& command, const json& args) {
            return json::parse(call(endpoint, command, args.dump()).body, nullptr, false);
        };
        answers["tray"] = ipc("plugin:tray|new", {{"id", "main"}, {"handler", {{"__channel", 3}}}});
        answers["menu"] = ipc("plugin:menu|new", {{"items", {{{"id", "quit"}, {"text", "Quit"}}}},
                                                  {"handler", {{"__channel", 4}}}});
        StreamReader reader{
            "", "__channel:4", [&] {
                answers["click"] = json::parse(
                    control(endpoint, "tray", {{"button", "Right"}, {"state", "Up"}}).body);
                answers["activate"] = json::parse(control(endpoint, "menu", {{"id", "quit"}}).body);
            }};
        read_events(endpoint, reader);
        events = reader.text;
        answers["bad_click"] = json::parse(
            control(endpoint, "tray", {{"button", "Left"}, {"state", "Sideways"}}).body);
        answers["monitor"] = json::parse(
            control(endpoint, "monitor",
                    {{"width", 2560}, {"height", 1440}, {"scaleFactor", 1.5}, {"taskbar", 40}})
                .body);
        answers["monitors"] = ipc("plugin:window|available_monitors", json::object());
        answers["bad_monitor"] = json::parse(control(endpoint, "monitor", {{"width", -3}}).body);
        ipc("plugin:window|set_position", {{"x", 0}, {"y", 1032}});
        answers["calls"] = json::parse(control(endpoint, "calls", json::object()).body);
        index = send(endpoint, {"GET", "/index.html", {}, std::nullopt, {}});
    });
    ASSERT_TRUE(code) << code.error().message();

    EXPECT_EQ(answers["tray"], json({{"ok", "main"}}));
    EXPECT_EQ(answers["menu"], json({{"ok", 1}}));
    EXPECT_EQ(answers["click"], json({{"ok", nullptr}}));
    EXPECT_EQ(answers["activate"], json({{"ok", nullptr}}));
    EXPECT_NE(events.find("data: {\"event\":\"__channel:3\",\"payload\":{\"button\":\"Right\","
                          "\"buttonState\":\"Up\",\"type\":\"Click\"}}\n\n"),
              std::string::npos)
        << events;
    EXPECT_NE(events.find("data: {\"event\":\"__channel:4\",\"payload\":{\"id\":\"quit\"}}\n\n"),
              std::string::npos)
        << events;
    EXPECT_TRUE(answers["bad_click"].contains("err")) << answers["bad_click"];
    EXPECT_EQ(answers["monitor"], json({{"ok", nullptr}}));
    EXPECT_EQ(answers["monitors"]["ok"][0]["size"], json({{"width", 2560}, {"height", 1440}}));
    EXPECT_EQ(answers["monitors"]["ok"][0]["scaleFactor"], 1.5);
    EXPECT_TRUE(answers["bad_monitor"].contains("err")) << answers["bad_monitor"];
    const json& log = answers["calls"]["ok"];
    ASSERT_TRUE(log.is_array()) << answers["calls"];
    EXPECT_EQ(log.back(),
              json({{"call", "window.set_position"}, {"args", {{"x", 0}, {"y", 1032}}}}));

    // The facts come first in <head>, before the page's module, and the policy allows them.
    utsname name{};
    ASSERT_EQ(::uname(&name), 0);
    const std::string script = shell::os_facts_script();
    EXPECT_EQ(
        script,
        "window.__olixOs = " +
            json({{"type", "linux"}, {"arch", name.machine}, {"version", name.release}}).dump() +
            ";");
    EXPECT_EQ(index.status, 200);
    EXPECT_TRUE(index.body.starts_with("<!doctype html><html><head><script>" + script +
                                       "</script><title>t</title>"))
        << index.body;
    EXPECT_NE(index.header("content-security-policy")
                  .find("script-src 'self' " + shell::script_hash_source(script) + ";"),
              std::string::npos)
        << index.header("content-security-policy");
}

}  // namespace
