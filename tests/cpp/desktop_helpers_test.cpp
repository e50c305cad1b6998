// The parts of the desktop commands and system plugins that need no display:
// the links the page may open, the autostart entry, and the commands over a
// stand-in desktop.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/command_dispatcher.hpp"
#include "shell/app.hpp"
#include "shell/system_plugins.hpp"
#include "test_support.hpp"

namespace olix {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

TEST(LinkRule, OpensOnlyWebMailAndPhoneLinks) {
    const struct {
        const char* path;
        bool open;
    } cases[] = {
        {"https://example.org", true},
        {"http://a1", true},
        {"https://_x", true},
        {"mailto:someone@example.org", true},
        {"mailto:_", true},
        {"tel:0123", true},
        {"https://a", false},  // one character only
        {"http://", false},
        {"https:///etc/passwd", false},
        {"https://-x", false},
        {"mailto:", false},
        {"mailto: a", false},
        {"tel:+49", false},
        {"HTTPS://example.org", false},
        {"file:///etc/passwd", false},
        {"/usr/bin/xterm", false},
        {"javascript:alert(1)", false},
        {" https://example.org", false},
        {"ftp://example.org", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shell::is_openable_link(c.path), c.open) << c.path;
    }
}

TEST(Autostart, EntryQuotesAnExecutableThatNeedsIt) {
    const struct {
        const char* executable;
        const char* exec;
    } cases[] = {
        {"/usr/bin/olix", "/usr/bin/olix"},
        {"/opt/my apps/olix", "\"/opt/my apps/olix\""},
        {"/opt/a$b/olix", "\"/opt/a\\\\$b/olix\""},
        {"/opt/100%/olix", "/opt/100%%/olix"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shell::autostart_entry(c.executable),
                  std::string("[Desktop Entry]\nType=Application\nName=Olix\nExec=") + c.exec +
                      "\nX-GNOME-Autostart-enabled=true\n")
            << c.executable;
    }
}

std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(Autostart, EnableWritesTheEntryAndDisableRemovesIt) {
    testing_support::TempHome home;
    for (const bool xdg : {true, false}) {
        if (!xdg) {
            ::unsetenv("XDG_CONFIG_HOME");
        }
        const auto entry = home.path() / (xdg ? "config" : ".config") / "autostart/olix.desktop";
        EXPECT_FALSE(shell::autostart_enabled());
        ASSERT_TRUE(shell::enable_autostart());
        EXPECT_TRUE(shell::autostart_enabled());
        EXPECT_EQ(read_all(entry),
                  shell::autostart_entry(std::filesystem::read_symlink("/proc/self/exe")));
        ASSERT_TRUE(shell::enable_autostart());  // again: still one entry
        ASSERT_TRUE(shell::disable_autostart());
        EXPECT_FALSE(std::filesystem::exists(entry));
        EXPECT_FALSE(shell::autostart_enabled());
        EXPECT_TRUE(shell::disable_autostart());  // nothing left to remove is no error
    }
}

// A desktop whose answers the test sets, and that counts what it was asked to do.
class FakeDesktop final : public shell::DesktopHelpers {
public:
    std::string foreground_app() override { return foreground; }
    int taskbar_height() override { return taskbar; }
    void send_paste() override { ++pastes; }
    Result<> open_uri(const std::string& uri) override {
        opened.push_back(uri);
        return {};
    }

    std::string foreground;
    int taskbar = 0;
    int pastes = 0;
    std::vector<std::string> opened;
};

class FakeBackend final : public shell::Backend {
public:
    explicit FakeBackend(FakeDesktop* desktop) : desktop_(desktop) {}
    Result<> start(shell::App&) override { return {}; }
    int run() override { return 0; }
    void quit(int code) override { quit_code = code; }
    void emit(const std::string&, const std::string&) override {}
    shell::DesktopHelpers* desktop() override { return desktop_; }

    int quit_code = -1;

private:
    FakeDesktop* desktop_;
};

class DesktopCommands : public testing::Test {
protected:
    std::unique_ptr<shell::App> build(FakeDesktop* desktop) {
        auto backend = std::make_unique<FakeBackend>(desktop);
        backend_ = backend.get();
        return shell::Builder().build(
            shell::AppContext{"Olix", "0.3.2", "app.olix.desktop", nullptr}, std::move(backend));
    }

    // Answers synchronously, as these commands all do.
    static shell::Answer call(shell::App& app, std::string name, json args = json::object()) {
        shell::Answer answer{false, "unanswered"};
        shell::Invoke invoke{std::move(name), std::move(args), false, "main",
                             shell::Responder([&answer](shell::Answer a) { answer = a; })};
        if (!command_dispatcher(app, invoke)) {
            std::string_view plugin;
            std::string_view command;
            shell::split_plugin_command(invoke.command, plugin, command);
            if (plugin == "shell") {
                shell::OpenerPlugin().handle(app, command, invoke);
            } else if (plugin == "process") {
                shell::ProcessPlugin().handle(app, command, invoke);
            }
        }
        return answer;
    }

    testing_support::TempHome home_;
    FakeBackend* backend_ = nullptr;
};

TEST_F(DesktopCommands, AnswerWithoutADesktopAsIfNothingWereKnown) {
    auto app = build(nullptr);
    EXPECT_EQ(call(*app, "app").envelope(), R"({"ok":""})");
    EXPECT_EQ(call(*app, "offset").envelope(), R"({"ok":0})");
    EXPECT_EQ(call(*app, "olixa").envelope(), R"({"ok":null})");
}

TEST_F(DesktopCommands, PassOnWhatTheDesktopSays) {
    FakeDesktop desktop;
    desktop.foreground = "\xe3\x80\x80 firefox-esr\n";
    desktop.taskbar = 48;
    auto app = build(&desktop);
    EXPECT_EQ(call(*app, "app").envelope(), R"({"ok":"firefox-esr"})");
    EXPECT_EQ(call(*app, "offset").envelope(), R"({"ok":48})");
    EXPECT_EQ(call(*app, "olixa").envelope(), R"({"ok":null})");
    EXPECT_EQ(desktop.pastes, 1);
    desktop.foreground = "bad\xff";
    EXPECT_EQ(call(*app, "app").envelope(), R"({"ok":""})");
}

TEST_F(DesktopCommands, OpenReachesTheDesktopOnlyForAllowedLinks) {
    FakeDesktop desktop;
    auto app = build(&desktop);
    EXPECT_EQ(call(*app, "plugin:shell|open", {{"path", "file:///etc/passwd"}}).envelope(),
              R"({"err":"refused to open file:///etc/passwd: only web, mail and phone links"})");
    EXPECT_FALSE(call(*app, "plugin:shell|open", {{"path", 7}}).ok);
    EXPECT_TRUE(desktop.opened.empty());
    EXPECT_TRUE(call(*app, "plugin:shell|open", {{"path", "https://example.org"}}).ok);
    EXPECT_EQ(desktop.opened, std::vector<std::string>{"https://example.org"});
}

TEST_F(DesktopCommands, ExitQuitsWithTheGivenCode) {
    const struct {
        json args;
        bool ok;
        int code;
    } cases[] = {
        {json::object(), true, 0},          {{{"code", 3}}, true, 3},
        {{{"code", -1}}, true, -1},         {{{"code", nullptr}}, true, 0},
        {{{"code", "3"}}, false, -1},       {{{"code", 1.5}}, false, -1},
        {{{"code", 1LL << 40}}, false, -1},
    };
    for (const auto& c : cases) {
        auto app = build(nullptr);
        EXPECT_EQ(call(*app, "plugin:process|exit", c.args).ok, c.ok) << c.args;
        EXPECT_EQ(backend_->quit_code, c.code) << c.args;
    }
}

}  // namespace
}  // namespace olix
