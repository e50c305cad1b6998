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
#include "shell/page_settings.hpp"
#include "shell/path_plugin.hpp"
#include "shell/tray_plugin.hpp"
#include "shell/window_plugin.hpp"
#include "shell_harness.hpp"
#include "test_support.hpp"

namespace {

using nlohmann::json;
namespace shell = olix::shell;
namespace headless = olix::shell::headless;
using namespace olix::testing_support;

std::unique_ptr<shell::App> build(std::unique_ptr<shell::Backend> backend) {
    return shell::Builder()
        .plugin(std::make_unique<shell::WindowPlugin>())
        .plugin(std::make_unique<shell::PathPlugin>())
        .plugin(std::make_unique<shell::TrayPlugin>())
        .plugin(std::make_unique<shell::MenuPlugin>())
        .build(test_context(), std::move(backend));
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

    using Case = AnswerCase;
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
         {{"directory", "appData"}, {"path", "olix.db"}},
         (home_.path() / "data" / "app.olix.test" / "olix.db").string()},
        {"plugin:path|resolve_directory",
         {{"directory", "appCache"}, {"path", "x"}},
         nullptr,
         "appCache"},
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
        // The page loaded again: the same id keeps its icon and hears on the new channel.
        {"plugin:tray|new", {{"id", "main"}, {"handler", {{"__channel", 12}}}}, "main"},
        {"plugin:tray|new", {{"handler", channel}}, nullptr, "`id`"},
        {"plugin:tray|new", {{"id", "other"}, {"handler", 7}}, nullptr, "`handler`"},
        {"plugin:tray|set_visible", {{"id", "main"}, {"visible", false}}, nullptr},
        {"plugin:tray|set_visible", {{"id", "nope"}, {"visible", true}}, nullptr, "nope"},
        {"plugin:tray|set_visible", {{"id", "main"}}, nullptr, "`visible`"},
        {"plugin:tray|set_icon", {{"id", "main"}, {"icon", "/tmp/icon.png"}}, nullptr},
        {"plugin:tray|set_icon", {{"icon", nullptr}}, nullptr, "`id`"},
    };
    expect_answers(*app, cases);

    // Refused calls reach nothing: the log holds the accepted ones only, in order.
    std::vector<std::string> logged;
    for (const json& entry : backend.calls.entries()) {
        logged.push_back(entry["call"]);
    }
    EXPECT_EQ(logged,
              (std::vector<std::string>{"window.set_size", "window.set_position", "window.show",
                                        "window.hide", "menu.new", "tray.new", "tray.new",
                                        "tray.set_visible", "tray.set_icon"}));
    EXPECT_EQ(backend.calls.entries()[1]["args"], json({{"x", -10}, {"y", 1032}}));

    // The doubles speak on the channels the page handed in.
    ASSERT_TRUE(backend.trays.click(std::nullopt, "Left", "Down"));
    ASSERT_TRUE(backend.trays.activate("quit"));
    EXPECT_FALSE(backend.trays.click("nope", "Left", "Up"));
    while (g_main_context_iteration(nullptr, FALSE)) {
    }  // events reach the back end through the main loop
    EXPECT_EQ(backend.events,
              json::array(
                  {{{"event", "__channel:12"},
                    {"payload", {{"type", "Click"}, {"button", "Left"}, {"buttonState", "Down"}}}},
                   {{"event", "__channel:9"}, {"payload", {{"id", "quit"}}}}}));
}

// Wherever the program runs, the tray images it resolves can be read: a file
// placed there wins, the built-in copy stands in for a missing one.
TEST(resource_files, AFilePlacedThereIsReadAndTheBuiltInImagesStandInForMissingOnes) {
    const auto read_source = [](const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    };
    // Nothing lies at <build>/tests/public: the copy comes from the program.
    const auto idle = shell::resolve_resource("../public/logo-black.png");
    ASSERT_TRUE(idle);
    ASSERT_FALSE(std::filesystem::exists(*idle));
    const auto built_in = shell::read_resource(*idle);
    ASSERT_TRUE(built_in) << built_in.error().message();
    EXPECT_EQ(*built_in, read_source(OLIX_SOURCE_DIR "/public/logo-black.png"));

    const TempHome home;
    const auto placed = home.path() / "logo-black.png";
    std::ofstream(placed) << "an installed image";
    EXPECT_EQ(shell::read_resource(placed).value_or(""), "an installed image");

    const auto missing = shell::read_resource(*shell::resolve_resource("../public/nope.png"));
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().message().find("nope.png: no such file, and none built in"),
              std::string::npos)
        << missing.error().message();
}

TEST_F(shell_plugins, CommandsWithoutATrayOrWindowAreRefused) {
    const auto app = build(std::make_unique<NullBackend>());
    for (const char* command : {"plugin:tray|new", "plugin:menu|new", "plugin:window|set_size"}) {
        EXPECT_TRUE(call(*app, command, json::object()).contains("err")) << command;
    }
}

// ---- over HTTP ------------------------------------------------------------

// The window, tray and menu behind the loopback shell.
olix::Result<int> run_headless(const std::function<void(const Endpoint&)>& client) {
    return olix::testing_support::run_headless(
        plugins<shell::WindowPlugin, shell::TrayPlugin, shell::MenuPlugin>(), client);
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
    const std::string script =
        shell::os_facts_script() + shell::page_settings_script(shell::PageSettings{});
    EXPECT_EQ(
        script,
        "window.__olixOs = " +
            json({{"type", "linux"}, {"arch", name.machine}, {"version", name.release}}).dump() +
            ";window.__olixSettings = {\"linkMetadataBase\":\"\"};");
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
