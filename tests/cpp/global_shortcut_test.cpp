// The global-shortcut component over the loopback shell's shortcut double:
// registration all or nothing, the same shortcut under other spellings,
// delivery through the page's channel, refusals and the call log in process,
// then the `shortcut` test route over real HTTP.

#include <glib.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "http_client.hpp"
#include "shell/app.hpp"
#include "shell/global_shortcut_plugin.hpp"
#include "shell/headless/doubles.hpp"
#include "shell_harness.hpp"
#include "test_support.hpp"

namespace {

using nlohmann::json;
namespace shell = olix::shell;
using namespace olix::testing_support;

// A back end with nothing but the shortcut double; events are kept in a list.
class ShortcutBackend final : public shell::Backend {
public:
    olix::Result<> start(shell::App&) override { return {}; }
    int run() override { return 0; }
    void quit(int) override {}
    void emit(const std::string& event, const std::string& payload_json) override {
        events.push_back({{"event", event}, {"payload", json::parse(payload_json)}});
    }
    shell::ShortcutHost* shortcuts() override { return &shortcut_double; }

    // The events sent so far, then forgotten; they reach the back end through the main loop.
    json take_events() {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        return std::exchange(events, json::array());
    }

    shell::headless::CallLog calls;
    shell::headless::ShortcutDouble shortcut_double{calls};
    json events = json::array();
};

json channel(int id) {
    return {{"__channel", id}};
}

json sent(int channel_id, const std::string& shortcut, int id, const std::string& state) {
    return {{"event", "__channel:" + std::to_string(channel_id)},
            {"payload", {{"shortcut", shortcut}, {"id", id}, {"state", state}}}};
}

const json ok = {{"ok", nullptr}};

json err(const std::string& message) {
    return {{"err", message}};
}

class global_shortcut : public ::testing::Test {
protected:
    global_shortcut()
        : app_(shell::Builder()
                   .plugin(std::make_unique<shell::GlobalShortcutPlugin>())
                   .build(test_context(), std::make_unique<ShortcutBackend>())),
          backend_(static_cast<ShortcutBackend&>(app_->backend())) {}
    ~global_shortcut() override { backend_.take_events(); }

    json enroll(const json& shortcuts, int channel_id, const std::string& page = "") {
        return call(*app_, "plugin:global-shortcut|register",
                    {{"shortcuts", shortcuts}, {"handler", channel(channel_id)}}, page);
    }
    json drop(const json& shortcuts) {
        return call(*app_, "plugin:global-shortcut|unregister", {{"shortcuts", shortcuts}});
    }
    // Presses and releases `text` as the user would; the refusal, or "".
    std::string tap(const std::string& text) {
        for (const char* state : {"Pressed", "Released"}) {
            if (auto done = backend_.shortcut_double.press(text, state); !done) {
                return done.error().message();
            }
        }
        return "";
    }

    TempHome home_;
    std::unique_ptr<shell::App> app_;
    ShortcutBackend& backend_;
};

TEST_F(global_shortcut, EachPressAndReleaseReachesTheChannelOfItsRegistration) {
    ASSERT_EQ(enroll({"CommandOrControl+Shift+V"}, 7), ok);
    ASSERT_EQ(enroll({"Alt+X", "F5"}, 8), ok);

    // Any spelling of a registered shortcut is that shortcut; the page hears its own text.
    EXPECT_EQ(tap("ctrl+shift+KeyV"), "");
    EXPECT_EQ(tap("f5"), "");
    EXPECT_EQ(tap("Option+x"), "");
    EXPECT_EQ(backend_.take_events(), json::array({
                                          sent(7, "CommandOrControl+Shift+V", 1, "Pressed"),
                                          sent(7, "CommandOrControl+Shift+V", 1, "Released"),
                                          sent(8, "F5", 3, "Pressed"),
                                          sent(8, "F5", 3, "Released"),
                                          sent(8, "Alt+X", 2, "Pressed"),
                                          sent(8, "Alt+X", 2, "Released"),
                                      }));
    EXPECT_EQ(tap("Ctrl+V"), "`Ctrl+V` is not registered");
    EXPECT_EQ(tap("Ctrl+Shift+X"), "`Ctrl+Shift+X` is not registered");
    EXPECT_EQ(tap("Ctrl+Nope"), "invalid accelerator `Ctrl+Nope`: `Nope` is not a key");
    EXPECT_EQ(backend_.take_events(), json::array());
}

TEST_F(global_shortcut, UnregisterFreesTheShortcutAndPassesOverOthers) {
    ASSERT_EQ(enroll({"CommandOrControl+Shift+V", "CommandOrControl+Shift+X"}, 1), ok);
    // Another spelling names the same shortcut; one never registered is passed over.
    EXPECT_EQ(drop({"Ctrl+Shift+v", "Super+F1"}), ok);
    EXPECT_EQ(drop(json::array()), ok);
    EXPECT_EQ(tap("CommandOrControl+Shift+V"), "`CommandOrControl+Shift+V` is not registered");
    EXPECT_EQ(tap("CommandOrControl+Shift+X"), "");
    // Freed, it can be registered again, under a new number and a new channel.
    ASSERT_EQ(enroll({"Control+Shift+V"}, 2), ok);
    EXPECT_EQ(tap("CommandOrControl+Shift+V"), "");
    EXPECT_EQ(backend_.take_events(), json::array({
                                          sent(1, "CommandOrControl+Shift+X", 2, "Pressed"),
                                          sent(1, "CommandOrControl+Shift+X", 2, "Released"),
                                          sent(2, "Control+Shift+V", 3, "Pressed"),
                                          sent(2, "Control+Shift+V", 3, "Released"),
                                      }));
}

TEST_F(global_shortcut, ALoadOfThePageTakesOverTheShortcutsOfAnEarlierOne) {
    ASSERT_EQ(enroll({"CommandOrControl+Shift+V", "Alt+X"}, 1, "first"), ok);
    // A reload binds its own again: they stay taken and answer its channel.
    ASSERT_EQ(enroll({"Ctrl+Shift+V"}, 2, "second"), ok);
    EXPECT_EQ(tap("CommandOrControl+Shift+V"), "");
    EXPECT_EQ(tap("Alt+X"), "");
    // Within one load a shortcut is still had once, whoever asks for it.
    EXPECT_EQ(enroll({"F9", "CommandOrControl+Shift+V"}, 3, "second"),
              err("the shortcut `CommandOrControl+Shift+V` is registered already"));
    EXPECT_EQ(tap("F9"), "`F9` is not registered");
    EXPECT_EQ(enroll({"Alt+X", "Alt+X"}, 4, "third"),
              err("the shortcut `Alt+X` is registered already"));
    EXPECT_EQ(tap("Alt+X"), "");
    EXPECT_EQ(backend_.take_events(), json::array({
                                          sent(2, "Ctrl+Shift+V", 3, "Pressed"),
                                          sent(2, "Ctrl+Shift+V", 3, "Released"),
                                          sent(1, "Alt+X", 2, "Pressed"),
                                          sent(1, "Alt+X", 2, "Released"),
                                          sent(1, "Alt+X", 2, "Pressed"),
                                          sent(1, "Alt+X", 2, "Released"),
                                      }));
}

TEST_F(global_shortcut, ARegistrationThatFailsLeavesNoneOfItsListRegistered) {
    ASSERT_EQ(enroll({"CommandOrControl+Shift+V"}, 1), ok);
    struct Case {
        json list;
        std::string error;
    };
    const std::vector<Case> cases{
        {{"Alt+A", "Ctrl+Shift+V"}, "the shortcut `Ctrl+Shift+V` is registered already"},
        {{"Alt+A", "alt+KeyA"}, "the shortcut `alt+KeyA` is registered already"},
        {{"Alt+A", "Ctrl+Nope"}, "invalid accelerator `Ctrl+Nope`: `Nope` is not a key"},
        {{"Alt+A", ""}, "invalid accelerator ``: it is empty"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(enroll(c.list, 2), err(c.error)) << c.list.dump();
        EXPECT_EQ(tap("Alt+A"), "`Alt+A` is not registered") << c.list.dump();
    }
    // The earlier registration still holds, on its own channel.
    EXPECT_EQ(tap("CommandOrControl+Shift+V"), "");
    EXPECT_EQ(backend_.take_events(), json::array({
                                          sent(1, "CommandOrControl+Shift+V", 1, "Pressed"),
                                          sent(1, "CommandOrControl+Shift+V", 1, "Released"),
                                      }));
    ASSERT_EQ(enroll({"Alt+A"}, 3), ok);
    EXPECT_EQ(tap("Alt+A"), "");
}

TEST_F(global_shortcut, BadArgumentsAreRefusedAndRegisterNothing) {
    const std::string reg = "plugin:global-shortcut|register";
    const std::string unreg = "plugin:global-shortcut|unregister";
    struct Case {
        std::string command;
        json args;
        std::string error;
    };
    const std::vector<Case> cases{
        {reg,
         {{"handler", channel(1)}},
         "invalid argument `shortcuts` for command `" + reg + "`: missing required key"},
        {reg,
         {{"shortcuts", "Alt+A"}, {"handler", channel(1)}},
         "invalid argument `shortcuts` for command `" + reg +
             "`: expected a list of texts, found a text"},
        {reg,
         {{"shortcuts", {"Alt+A", 5}}, {"handler", channel(1)}},
         "invalid argument `shortcuts` for command `" + reg +
             "`: expected a list of texts, found a list"},
        {reg,
         {{"shortcuts", {"Alt+A"}}},
         "invalid argument `handler` for command `" + reg + "`: expected a channel"},
        {reg,
         {{"shortcuts", {"Alt+A"}}, {"handler", 1}},
         "invalid argument `handler` for command `" + reg + "`: expected a channel"},
        {reg,
         {{"shortcuts", {"Alt+A"}}, {"handler", {{"__channel", "1"}}}},
         "invalid argument `handler` for command `" + reg + "`: expected a channel"},
        {reg, json::array({"Alt+A"}),
         "invalid arguments for command `" + reg + "`: expected a JSON object"},
        {unreg, json::object(),
         "invalid argument `shortcuts` for command `" + unreg + "`: missing required key"},
        {unreg,
         {{"shortcuts", {"Alt+A", "Alt++"}}},
         "invalid accelerator `Alt++`: a name is missing around a `+`"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(call(*app_, c.command, c.args), err(c.error)) << c.args.dump();
    }
    EXPECT_EQ(tap("Alt+A"), "`Alt+A` is not registered");
    EXPECT_EQ(backend_.calls.entries(), json::array());
}

TEST_F(global_shortcut, TheCallLogHoldsTheRegistrationsAsThePageWroteThem) {
    ASSERT_EQ(enroll({"CommandOrControl+Shift+V", "Option+X"}, 1), ok);
    ASSERT_EQ(enroll({"Ctrl+Shift+V"}, 2),
              err("the shortcut `Ctrl+Shift+V` is registered already"));
    ASSERT_EQ(drop({"CommandOrControl+Shift+V", "F9"}), ok);
    EXPECT_EQ(backend_.calls.entries(),
              json::array({
                  {{"call", "global-shortcut.register"},
                   {"args", {{"shortcuts", {"CommandOrControl+Shift+V", "Option+X"}}}}},
                  {{"call", "global-shortcut.unregister"},
                   {"args", {{"shortcuts", {"CommandOrControl+Shift+V", "F9"}}}}},
              }));
}

TEST_F(global_shortcut, EveryCommandIsRefusedWithoutShortcuts) {
    const auto bare = shell::Builder()
                          .plugin(std::make_unique<shell::GlobalShortcutPlugin>())
                          .build(test_context(), std::make_unique<NullBackend>());
    for (const char* command : {"register", "unregister"}) {
        EXPECT_EQ(call(*bare, std::string("plugin:global-shortcut|") + command,
                       {{"shortcuts", {"Alt+A"}}, {"handler", channel(1)}}),
                  err("global shortcuts are not available here"))
            << command;
    }
}

// ---- over HTTP ------------------------------------------------------------

TEST_F(global_shortcut, TestRoutePressesRegisteredShortcutsAndRefusesBadBodies) {
    json answers = json::object();
    std::string events;
    const auto code = run_headless(plugins<shell::GlobalShortcutPlugin>(), [&](const Endpoint&
                                                                                   endpoint) {
        const auto ipc = [&](const std::string& command, const json& args) {
            return json::parse(
                call(endpoint, "plugin:global-shortcut|" + command, args.dump()).body, nullptr,
                false);
        };
        const auto press = [&](const json& body) {
            return json::parse(control(endpoint, "shortcut", body).body, nullptr, false);
        };
        StreamReader reader{
            "", "\"state\":\"Released\"", [&] {
                answers["register"] = ipc("register", {{"shortcuts", {"CommandOrControl+Shift+V"}},
                                                       {"handler", channel(42)}});
                for (const json& body : {
                         json({{"state", "Pressed"}}),
                         json({{"shortcut", 5}, {"state", "Pressed"}}),
                         json({{"shortcut", "Ctrl+Shift+V"}}),
                         json({{"shortcut", "Ctrl+Shift+V"}, {"state", "Down"}}),
                         json({{"shortcut", "Ctrl+Shift+"}, {"state", "Pressed"}}),
                         json({{"shortcut", "Ctrl+V"}, {"state", "Pressed"}}),
                         json::array({"Ctrl+Shift+V"}),
                     }) {
                    answers["bad"].push_back(press(body));
                }
                answers["pressed"] = press({{"shortcut", "ctrl+shift+v"}, {"state", "Pressed"}});
                answers["released"] =
                    press({{"shortcut", "Control+Shift+V"}, {"state", "Released"}});
            }};
        read_events(endpoint, reader);
        events = reader.text;
        answers["unregister"] = ipc("unregister", {{"shortcuts", {"Ctrl+Shift+V"}}});
        answers["after"] = press({{"shortcut", "CommandOrControl+Shift+V"}, {"state", "Pressed"}});
        answers["calls"] = json::parse(control(endpoint, "calls", json::object()).body);
    });
    ASSERT_TRUE(code) << code.error().message();

    EXPECT_EQ(answers["register"], ok);
    EXPECT_EQ(answers["bad"], json::array({
                                  err("shortcut: shortcut is an accelerator text"),
                                  err("shortcut: shortcut is an accelerator text"),
                                  err("shortcut: state is Pressed or Released"),
                                  err("shortcut: state is Pressed or Released"),
                                  err("shortcut: invalid accelerator `Ctrl+Shift+`: a name is "
                                      "missing around a `+`"),
                                  err("shortcut: `Ctrl+V` is not registered"),
                                  // Refused by the server before the route sees it.
                                  err("test control shortcut: the body is not a JSON object"),
                              }));
    EXPECT_EQ(answers["pressed"], ok);
    EXPECT_EQ(answers["released"], ok);
    EXPECT_EQ(answers["unregister"], ok);
    EXPECT_EQ(answers["after"], err("shortcut: `CommandOrControl+Shift+V` is not registered"));

    const std::string prefix = "data: ";
    std::vector<json> delivered;
    for (auto at = events.find(prefix); at != std::string::npos; at = events.find(prefix, at + 1)) {
        const std::size_t start = at + prefix.size();
        delivered.push_back(json::parse(events.substr(start, events.find('\n', start) - start)));
    }
    const auto message = [](const std::string& state) {
        return json(
            {{"event", "__channel:42"},
             {"payload", {{"shortcut", "CommandOrControl+Shift+V"}, {"id", 1}, {"state", state}}}});
    };
    EXPECT_EQ(delivered, (std::vector<json>{message("Pressed"), message("Released")})) << events;
    EXPECT_EQ(answers["calls"], json({{"ok",
                                       {{{"call", "global-shortcut.register"},
                                         {"args", {{"shortcuts", {"CommandOrControl+Shift+V"}}}}},
                                        {{"call", "global-shortcut.unregister"},
                                         {"args", {{"shortcuts", {"Ctrl+Shift+V"}}}}}}}}));
}

}  // namespace
