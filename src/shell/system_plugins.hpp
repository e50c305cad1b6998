#pragma once
// The page's ways into the system: the host name ("os"), opening web, mail
// and phone links ("shell"), ending or restarting the program ("process") and
// starting it with the session ("autostart").

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "shell/plugin.hpp"

namespace olix::shell {

class OsPlugin final : public Plugin {
public:
    std::string_view name() const override { return "os"; }
    bool handle(App& app, std::string_view command, Invoke& call) override;
};

class OpenerPlugin final : public Plugin {
public:
    std::string_view name() const override { return "shell"; }
    bool handle(App& app, std::string_view command, Invoke& call) override;
};

class ProcessPlugin final : public Plugin {
public:
    ProcessPlugin();
    std::string_view name() const override { return "process"; }
    bool handle(App& app, std::string_view command, Invoke& call) override;
    // The command line the program was started with, argv[0] first; a restart
    // runs the same executable with it again.
    void set_restart_arguments(std::vector<std::string> arguments) {
        arguments_ = std::move(arguments);
    }

private:
    std::vector<std::string> arguments_;
    // Resolved when the plugin is made: once an update has replaced that file,
    // /proc/self/exe names the old, deleted one, and a restart runs the new.
    std::string executable_;
};

class AutostartPlugin final : public Plugin {
public:
    std::string_view name() const override { return "autostart"; }
    bool handle(App& app, std::string_view command, Invoke& call) override;
};

// Only links to web pages, mail and phone numbers may leave the program: a
// scheme, then a letter, digit or underscore (and for web links more after it).
bool is_openable_link(std::string_view path);

// $XDG_CONFIG_HOME/autostart/olix.desktop, or under ~/.config without it.
Result<std::filesystem::path> autostart_entry_path();
// The entry that starts `executable` with the session.
std::string autostart_entry(const std::filesystem::path& executable);

Result<> enable_autostart();
Result<> disable_autostart();
bool autostart_enabled();

}  // namespace olix::shell
