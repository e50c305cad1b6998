#include "tray_display.hpp"

#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <utility>

#include "files.hpp"
#include "wait.hpp"

namespace olix::desktop_test {

namespace {

bool tray_host_present(const std::string& name) {
    Display* display = XOpenDisplay(name.c_str());
    if (display == nullptr) {
        return false;
    }
    const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(display));
    const bool present =
        XGetSelectionOwner(display, XInternAtom(display, selection.c_str(), False)) != None;
    XCloseDisplay(display);
    return present;
}

// fluxbox's handler of SIGCHLD talks to the X server: a child that ends while
// fluxbox waits for a reply deadlocks it before it raises its tray. The
// packaged style's background is set by a helper program, so fluxbox gets a
// home whose overlay leaves the background alone and starts no child.
std::filesystem::path quiet_fluxbox_home() {
    std::string pattern = (std::filesystem::temp_directory_path() / "olix-fluxbox-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        return {};
    }
    const std::filesystem::path home = pattern;
    testing_support::write_file(home / ".fluxbox" / "init",
                                "session.configVersion: 13\n"
                                "session.styleOverlay: ~/.fluxbox/overlay\n"
                                "session.screen0.rootCommand:\n"
                                "session.screen0.toolbar.visible: true\n"
                                "session.screen0.toolbar.widthPercent: 100\n"
                                "session.screen0.toolbar.tools: iconbar, systemtray, clock\n");
    testing_support::write_file(home / ".fluxbox" / "overlay", "background: none\n");
    testing_support::write_file(home / ".fluxbox" / "startup", "");
    return home;
}

}  // namespace

bool TrayDisplay::available() {
    for (const char* program : {"Xvfb", "fluxbox"}) {
        gchar* path = g_find_program_in_path(program);
        if (path == nullptr) {
            return false;
        }
        g_free(path);
    }
    return true;
}

void TrayDisplay::start(std::optional<TrayDisplay>& desktop, const std::string& screen) {
    for (int attempt = 0; attempt < 2 && !(desktop && desktop->ready()); ++attempt) {
        desktop.emplace(screen);
    }
}

TrayDisplay::TrayDisplay(const std::string& screen) {
    if (!available()) {
        problem_ = "needs Xvfb and fluxbox";
        return;
    }
    int display_pipe = -1;
    const char* xvfb[] = {"Xvfb",         "-displayfd", "1",   "-screen", "0",
                          screen.c_str(), "-nolisten",  "tcp", nullptr};
    if (!g_spawn_async_with_pipes(
            nullptr, const_cast<char**>(xvfb), nullptr,
            static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL), nullptr,
            nullptr, &xvfb_, nullptr, &display_pipe, nullptr, nullptr)) {
        problem_ = "Xvfb did not start";
        return;
    }
    char number[16] = {};
    const ssize_t got = ::read(display_pipe, number, sizeof number - 1);
    ::close(display_pipe);
    if (got <= 0) {
        problem_ = "Xvfb named no display";
        return;
    }
    display_ = ":" + std::string(number, static_cast<std::size_t>(got));
    display_.erase(display_.find_last_not_of("\n") + 1);
    home_ = quiet_fluxbox_home();
    if (home_.empty()) {
        problem_ = "no home for fluxbox";
        return;
    }
    gchar** env = g_environ_setenv(g_get_environ(), "DISPLAY", display_.c_str(), TRUE);
    env = g_environ_setenv(env, "HOME", home_.c_str(), TRUE);
    const char* wm[] = {"fluxbox", nullptr};
    g_spawn_async(nullptr, const_cast<char**>(wm), env,
                  static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                           G_SPAWN_STDERR_TO_DEV_NULL),
                  nullptr, nullptr, &fluxbox_, nullptr);
    g_strfreev(env);
    if (fluxbox_ <= 0) {
        problem_ = "fluxbox did not start";
        return;
    }
    ready_ = testing_support::wait_until([&] { return tray_host_present(display_); });
    if (!ready_) {
        problem_ = "fluxbox never offered a system tray";
    }
}

void TrayDisplay::end_server() {
    if (xvfb_ > 0) {
        ::kill(xvfb_, SIGTERM);
        ::waitpid(xvfb_, nullptr, 0);
        xvfb_ = 0;
    }
}

TrayDisplay::~TrayDisplay() {
    // A fluxbox caught in the deadlock above ignores SIGTERM.
    for (auto [pid, signal] : {std::pair{fluxbox_, SIGKILL}, std::pair{xvfb_, SIGTERM}}) {
        if (pid > 0) {
            ::kill(pid, signal);
            ::waitpid(pid, nullptr, 0);
        }
    }
    if (!home_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }
}

}  // namespace olix::desktop_test
