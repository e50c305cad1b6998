// Olix itself, started on a desktop with a system tray, worked as a user would:
// real clicks on its tray icon and real keys in its menu.

#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "test_support.hpp"
#include "tray_display.hpp"
#include "x11_probe.hpp"  // Xlib after gtest: its macros clash with gtest

namespace {

using olix::desktop_test::TrayDisplay;
using olix::desktop_test::X11Probe;

constexpr int strip_height = 300;  // at scale 1

// Asks `ready` every 50 ms for up to 30 s.
template <typename T>
std::optional<T> wait_for(const std::function<std::optional<T>()>& ready) {
    for (int tries = 0; tries < 600; ++tries) {
        if (auto value = ready()) {
            return value;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

bool wait_until(const std::function<bool()>& holds) {
    return wait_for<bool>([&]() -> std::optional<bool> {
               return holds() ? std::optional(true) : std::nullopt;
           })
        .has_value();
}

// The application as its own process, its output kept for the failure message.
class OlixProcess {
public:
    OlixProcess(const std::string& display, const std::filesystem::path& log) : log_(log) {
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        gchar** env = g_environ_setenv(g_get_environ(), "DISPLAY", display.c_str(), TRUE);
        const char* argv[] = {OLIX_BINARY, nullptr};
        GError* error = nullptr;
        if (!g_spawn_async_with_fds(nullptr, const_cast<char**>(argv), env,
                                    G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid_, -1, out,
                                    out, &error)) {
            problem_ = error->message;
            g_error_free(error);
            pid_ = 0;
        }
        g_strfreev(env);
        ::close(out);
    }
    ~OlixProcess() {
        if (running()) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    OlixProcess(const OlixProcess&) = delete;
    OlixProcess& operator=(const OlixProcess&) = delete;

    unsigned long pid() const { return static_cast<unsigned long>(pid_); }
    const std::string& problem() const { return problem_; }

    bool running() {
        if (pid_ > 0 && !status_ && ::waitpid(pid_, &raw_status_, WNOHANG) == pid_) {
            status_ = raw_status_;
        }
        return pid_ > 0 && !status_;
    }
    // The exit code once it has ended by itself, -1 for a signal.
    std::optional<int> exit_code() {
        if (running() || !status_) {
            return std::nullopt;
        }
        return WIFEXITED(*status_) ? WEXITSTATUS(*status_) : -1;
    }
    std::string output() const {
        std::ifstream in(log_);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    std::filesystem::path log_;
    GPid pid_ = 0;
    int raw_status_ = 0;
    std::optional<int> status_;
    std::string problem_;
};

TEST(olix_on_a_desktop, TrayIconSlidesTheStripUpAndDownAndItsMenuQuits) {
    if (!TrayDisplay::available()) {
        GTEST_SKIP() << "needs Xvfb and fluxbox";
    }
    const olix::testing_support::TempHome home;
    const TrayDisplay desktop;
    ASSERT_TRUE(desktop.ready()) << desktop.problem();
    X11Probe probe(desktop.display());
    ASSERT_TRUE(probe.connected());
    // Fluxbox sets it once its toolbar stands.
    const auto bottom = wait_for<int>([&] { return probe.work_area_bottom(); });
    ASSERT_TRUE(bottom) << "fluxbox set no work area";

    OlixProcess olix(desktop.display(), home.path() / "olix.out");
    ASSERT_TRUE(olix.running()) << olix.problem();

    const auto icon = wait_for<Window>([&] { return probe.tray_icon(); });
    ASSERT_TRUE(icon) << "no tray icon\n" << olix.output();
    const auto strip = wait_for<Window>([&] { return probe.find("Olix", olix.pid()); });
    ASSERT_TRUE(strip) << olix.output();
    EXPECT_FALSE(probe.viewable(*strip)) << "the strip starts hidden";
    const auto icon_centre = probe.centre(*icon);
    ASSERT_TRUE(icon_centre);

    // A left click slides the strip up until its lower edge sits on the taskbar.
    probe.click(*icon_centre, 1);
    const int shown_y = *bottom - strip_height;
    EXPECT_TRUE(wait_until([&] {
        return probe.viewable(*strip) && probe.origin(*strip) == std::pair{0, shown_y};
    })) << "the strip is at "
        << probe.origin(*strip).value_or(std::pair{-1, -1}).second << ", not " << shown_y << "\n"
        << olix.output();
    EXPECT_EQ(probe.describe(*strip)["height"], strip_height);

    // Another slides it back down behind the taskbar and hides it.
    probe.click(*icon_centre, 1);
    EXPECT_TRUE(wait_until([&] { return !probe.viewable(*strip); })) << olix.output();

    // The right button opens the menu; its last item quits.
    probe.click(*icon_centre, 3);
    const auto menu = wait_for<Window>([&] { return probe.popup(olix.pid()); });
    ASSERT_TRUE(menu) << "no menu\n" << olix.output();
    probe.stroke("Up");  // from no selection to the last item
    probe.stroke("Return");
    EXPECT_TRUE(wait_until([&] { return !olix.running(); })) << olix.output();
    EXPECT_EQ(olix.exit_code(), 0) << olix.output();
}

}  // namespace
