#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "null_backend.hpp"
#include "shell/access.hpp"
#include "shell/app.hpp"
#include "test_support.hpp"

namespace olix {
namespace {

using shell::Answer;
using shell::Invoke;

Invoke call(std::string command, std::string window = "main", bool local_page = true) {
    Invoke invoke{std::move(command), nlohmann::json::object(), false, std::move(window),
                  shell::Responder([](Answer) {})};
    invoke.local_page = local_page;
    return invoke;
}

TEST(AccessTable, GrantsTheCommandsOfEachComponent) {
    const std::map<std::string, std::size_t> expected{
        {"app", 8},       {"autostart", 3}, {"clipboard", 25},
        {"event", 4},     {"fs", 24},       {"global-shortcut", 2},
        {"image", 5},     {"log", 1},       {"menu", 22},
        {"os", 1},        {"path", 8},      {"process", 2},
        {"resources", 1}, {"shell", 1},     {"tray", 11},
        {"updater", 4},   {"upload", 2},    {"webview", 4},
        {"window", 31},
    };
    std::map<std::string, std::size_t> counted;
    const auto grants = shell::granted_commands();
    for (std::size_t i = 0; i < grants.size(); ++i) {
        std::string_view component;
        std::string_view command;
        ASSERT_TRUE(shell::split_plugin_command(grants[i], component, command)) << grants[i];
        ++counted[std::string(component)];
        if (i > 0) {
            EXPECT_LT(grants[i - 1], grants[i]) << "sorted and without repeats";
        }
    }
    EXPECT_EQ(counted, expected);
    EXPECT_EQ(grants.size(), 159u);
}

TEST(AccessTable, ChecksTheCommandTheWindowAndThePage) {
    struct Case {
        const char* command;
        const char* window;
        bool local_page;
        bool allowed;
    };
    const std::vector<Case> cases{
        {"plugin:clipboard|write_image_binary", "main", true, true},
        {"plugin:window|show", "main", true, true},
        {"plugin:global-shortcut|register", "main", true, true},
        {"plugin:fs|read_text_file", "main", true, true},
        {"plugin:menu|set_as_windows_menu_for_nsapp", "main", true, true},
        {"plugin:window|set_always_on_top", "main", true, false},
        {"plugin:os|os_type", "main", true, false},
        {"plugin:window|Show", "main", true, false},
        {"plugin:window|show ", "main", true, false},
        {"plugin:clipboard", "main", true, false},
        {"plugin:|show", "main", true, false},
        {"plugin:window|show", "other", true, false},
        {"plugin:window|show", "Main", true, false},
        {"plugin:window|show", "main", false, false},
        // The program's own commands are not in the table and always pass.
        {"execute", "main", true, true},
        {"execute", "other", false, true},
        {"no_such_command", "main", true, true},
    };
    for (const Case& c : cases) {
        const auto result = shell::check_access(call(c.command, c.window, c.local_page));
        EXPECT_EQ(result.has_value(), c.allowed) << c.command << " " << c.window;
        if (!result) {
            EXPECT_EQ(result.error().message(),
                      std::string("command ") + c.command + " is not allowed here");
        }
    }
}

// Answers every command it is asked and remembers which.
class RecordingPlugin final : public shell::Plugin {
public:
    explicit RecordingPlugin(std::vector<std::string>& seen) : seen_(seen) {}
    std::string_view name() const override { return "window"; }
    bool handle(shell::App&, std::string_view command, Invoke& invoke) override {
        seen_.emplace_back(command);
        invoke.responder.resolve(nullptr);
        return true;
    }

private:
    std::vector<std::string>& seen_;
};

TEST(AccessTable, TheAppRunsNothingForARefusedCall) {
    testing_support::TempHome home;
    std::vector<std::string> plugin_calls;
    std::vector<std::string> own_calls;
    shell::Builder builder;
    builder.plugin(std::make_unique<RecordingPlugin>(plugin_calls));
    builder.invoke_handler([&](shell::App&, Invoke& invoke) {
        own_calls.push_back(invoke.command);
        return false;
    });
    auto app = builder.build(shell::AppContext{"Olix", "0.3.2", "app.olix.desktop", nullptr},
                             std::make_unique<testing_support::NullBackend>());

    struct Case {
        const char* command;
        const char* window;
        bool local_page;
        bool ok;
        const char* body;
        std::vector<std::string> plugin_calls;
    };
    const std::vector<Case> cases{
        {"plugin:window|show", "main", true, true, "null", {"show"}},
        {"plugin:window|set_always_on_top",
         "main",
         true,
         false,
         "command plugin:window|set_always_on_top is not allowed here",
         {}},
        {"plugin:window|show",
         "other",
         true,
         false,
         "command plugin:window|show is not allowed here",
         {}},
        {"plugin:window|show",
         "main",
         false,
         false,
         "command plugin:window|show is not allowed here",
         {}},
        // Granted, but no plugin has it.
        {"plugin:clipboard|read_text",
         "main",
         true,
         false,
         "command plugin:clipboard|read_text not found",
         {}},
    };
    for (const Case& c : cases) {
        plugin_calls.clear();
        std::optional<Answer> answer;
        Invoke invoke{c.command, nlohmann::json::object(), false, c.window,
                      shell::Responder([&](Answer a) { answer = std::move(a); })};
        invoke.local_page = c.local_page;
        app->handle(std::move(invoke));
        ASSERT_TRUE(answer.has_value()) << c.command;
        EXPECT_EQ(answer->ok, c.ok) << c.command;
        EXPECT_EQ(answer->body, c.body) << c.command;
        EXPECT_EQ(plugin_calls, c.plugin_calls) << c.command;
    }
    EXPECT_TRUE(own_calls.empty());

    // The program's own commands reach the handler from any window.
    std::optional<Answer> answer;
    app->handle(Invoke{"execute", nlohmann::json::object(), false, "other",
                       shell::Responder([&](Answer a) { answer = std::move(a); })});
    EXPECT_EQ(own_calls, std::vector<std::string>{"execute"});
}

TEST(AccessTable, FileSystemScopeIsTheLocalDataDirectory) {
    const std::filesystem::path dir = "/home/u/.local/share/app.olix.desktop";
    struct Case {
        std::string path;
        bool allowed;
    };
    const std::vector<Case> cases{
        {"/home/u/.local/share/app.olix.desktop", true},
        {"/home/u/.local/share/app.olix.desktop/", true},
        {"/home/u/.local/share/app.olix.desktop/olix.db", true},
        {"/home/u/.local/share/app.olix.desktop/models/base/model.bin", true},
        {"/home/u/.local/share/app.olix.desktop/./models//x", true},
        {"/home/u/.local/share/app.olix.desktop/models/../olix.db", true},
        {"/home/u/.local/share/./app.olix.desktop/x", true},
        {"/home/u/.local/share/app.olix.desktop/..", false},
        {"/home/u/.local/share/app.olix.desktop/../other/x", false},
        {"/home/u/.local/share/app.olix.desktop/models/../../x", false},
        {"/home/u/.local/share/app.olix.desktop-evil", false},
        {"/home/u/.local/share/app.olix.desktop-evil/x", false},
        {"/home/u/.local/share/app.olix.deskto", false},
        {"/home/u/.local/share", false},
        {"/", false},
        {"app.olix.desktop/x", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shell::fs_path_allowed(c.path, dir), c.allowed) << c.path;
    }
    // The directory given with a trailing separator is the same scope.
    EXPECT_TRUE(shell::fs_path_allowed(dir / "x", dir.string() + "/"));
    EXPECT_FALSE(
        shell::fs_path_allowed("/home/u/.local/share/app.olix.desktop-evil", dir.string() + "/"));
}

}  // namespace
}  // namespace olix
