#include "tray_display.hpp"

#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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

void TrayDisplay::start(std::optional<TrayDisplay>& desktop) {
    for (int attempt = 0; attempt < 2 && !(desktop && desktop->ready()); ++attempt) {
        desktop.emplace();
    }
}

TrayDisplay::TrayDisplay() {
    if (!available()) {
        problem_ = "needs Xvfb and fluxbox";
        return;
    }
    int display_pipe = -1;
    const char* xvfb[] = {"Xvfb",         "-displayfd", "1",   "-screen", "0",
                          "1920x1080x24", "-nolisten",  "tcp", nullptr};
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
    gchar** env = g_environ_setenv(g_get_environ(), "DISPLAY", display_.c_str(), TRUE);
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

TrayDisplay::~TrayDisplay() {
    for (GPid pid : {fluxbox_, xvfb_}) {
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
    }
}

}  // namespace olix::desktop_test
