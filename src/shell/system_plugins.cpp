#include "shell/system_plugins.hpp"

#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>

#include "common/private_dir.hpp"
#include "common/try.hpp"
#include "shell/app.hpp"
#include "shell/args.hpp"
#include "shell/paths.hpp"

namespace olix::shell {

namespace {

bool is_word_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Quotes an Exec argument when it holds a character the entry format reserves,
// then applies the escapes every string value gets.
std::string exec_value(const std::string& argument) {
    constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string quoted;
    if (argument.find_first_of(reserved) == std::string::npos) {
        quoted = argument;
    } else {
        quoted = "\"";
        for (const char c : argument) {
            if (c == '"' || c == '`' || c == '$' || c == '\\') {
                quoted += '\\';
            }
            quoted += c;
        }
        quoted += '"';
    }
    std::string value;
    for (const char c : quoted) {
        if (c == '%') {
            value += "%%";  // a lone % starts a field code
        } else if (c == '\\') {
            value += "\\\\";
        } else if (c == '\n') {
            value += "\\n";
        } else {
            value += c;
        }
    }
    return value;
}

}  // namespace

bool is_openable_link(std::string_view path) {
    for (const std::string_view scheme : {"mailto:", "tel:"}) {
        if (path.starts_with(scheme)) {
            return path.size() > scheme.size() && is_word_character(path[scheme.size()]);
        }
    }
    for (const std::string_view scheme : {"http://", "https://"}) {
        if (path.starts_with(scheme)) {
            return path.size() > scheme.size() + 1 && is_word_character(path[scheme.size()]);
        }
    }
    return false;
}

Result<std::filesystem::path> autostart_entry_path() {
    auto config = xdg_base_dir("XDG_CONFIG_HOME", ".config");
    if (!config) {
        return fail("no home directory for the autostart entry");
    }
    return *config / "autostart" / "olix.desktop";
}

std::string autostart_entry(const std::filesystem::path& executable) {
    return "[Desktop Entry]\nType=Application\nName=Olix\nExec=" +
           exec_value(std::filesystem::absolute(executable).string()) +
           "\nX-GNOME-Autostart-enabled=true\n";
}

Result<> enable_autostart() {
    OLIX_TRY_AS(const std::filesystem::path path, autostart_entry_path());
    OLIX_TRY_AS(const std::filesystem::path executable, own_executable(),
                "cannot find the program's own executable");
    OLIX_TRY(create_private_dirs(path.parent_path()),
             "cannot create " + path.parent_path().string());
    std::error_code error;
    // Written aside and renamed, so the session never reads half an entry.
    const auto partial = std::filesystem::path(path.string() + ".partial");
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << autostart_entry(executable);
        out.close();
        if (!out) {
            std::filesystem::remove(partial, error);
            return fail("cannot write " + partial.string());
        }
    }
    std::filesystem::rename(partial, path, error);
    if (error) {
        return fail("cannot write " + path.string() + ": " + error.message());
    }
    return {};
}

Result<> disable_autostart() {
    OLIX_TRY_AS(const std::filesystem::path path, autostart_entry_path());
    std::error_code error;
    std::filesystem::remove(path, error);
    if (error) {
        return fail("cannot remove " + path.string() + ": " + error.message());
    }
    return {};
}

bool autostart_enabled() {
    auto path = autostart_entry_path();
    std::error_code error;
    return path && std::filesystem::exists(*path, error);
}

bool OsPlugin::handle(App&, std::string_view command, Invoke& call) {
    if (command != "hostname") {
        return false;
    }
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0) {
        call.responder.reject(std::string("cannot read the host name: ") + std::strerror(errno));
    } else {
        call.responder.resolve(std::string(name));
    }
    return true;
}

bool OpenerPlugin::handle(App& app, std::string_view command, Invoke& call) {
    if (command != "open") {
        return false;
    }
    auto path = Args(call).required<std::string>("path");
    if (!path) {
        call.responder.reject(path.error().message());
    } else if (!is_openable_link(*path)) {
        call.responder.reject("refused to open " + *path + ": only web, mail and phone links");
    } else if (DesktopHelpers* desktop = app.backend().desktop(); desktop == nullptr) {
        call.responder.reject("refused to open " + *path + ": no desktop to open it with");
    } else {
        call.responder.answer(desktop->open_uri(*path));
    }
    return true;
}

ProcessPlugin::ProcessPlugin() {
    auto executable = own_executable();
    executable_ = executable ? executable->string() : std::string("/proc/self/exe");
}

bool ProcessPlugin::handle(App& app, std::string_view command, Invoke& call) {
    if (command == "exit") {
        const auto code = call.args.is_object() ? call.args.find("code") : call.args.end();
        if (code == call.args.end() || code->is_null()) {
            app.backend().quit(0);
            call.responder.resolve(nullptr);
        } else if (!code->is_number_integer() ||
                   code->get<std::int64_t>() < std::numeric_limits<int>::min() ||
                   code->get<std::int64_t>() > std::numeric_limits<int>::max()) {
            call.responder.reject("invalid argument `code` for command `" + call.command +
                                  "`: expected an integer");
        } else {
            app.backend().quit(static_cast<int>(code->get<std::int64_t>()));
            call.responder.resolve(nullptr);
        }
        return true;
    }
    if (command != "restart") {
        return false;
    }
    call.responder.answer(app.backend().restart({executable_, arguments_}));
    return true;
}

bool AutostartPlugin::handle(App&, std::string_view command, Invoke& call) {
    if (command == "enable") {
        call.responder.answer(enable_autostart());
    } else if (command == "disable") {
        call.responder.answer(disable_autostart());
    } else if (command == "is_enabled") {
        call.responder.resolve(autostart_enabled());
    } else {
        return false;
    }
    return true;
}

}  // namespace olix::shell
