// Olix started for its live speech-translation screen on a desktop: the
// window is there at once, as an ordinary one, and closing it as a person
// does ends the program.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "olix_process.hpp"
#include "test_support.hpp"
#include "wait.hpp"
#include "x11_probe.hpp"  // Xlib after gtest: its macros clash with gtest

namespace {

using olix::desktop_test::X11Probe;
using olix::testing_support::OlixProcess;
using olix::testing_support::wait_for;
using olix::testing_support::wait_until;

TEST(olix_live_screen, ItsWindowIsAnOrdinaryOneFromTheStartAndClosingItEndsOlix) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
        GTEST_SKIP() << "needs a display with a window manager (scripts/with-display.sh)";
    }
    const olix::testing_support::TempHome home;
    X11Probe probe(display);
    ASSERT_TRUE(probe.connected());
    OlixProcess olix(display, home.path() / "olix.out", OLIX_BINARY, {}, {"--live-screen"});
    ASSERT_TRUE(olix.running()) << olix.problem();

    // No shortcut, tray or dock shows it: it is shown by itself.
    const auto window = wait_for<Window>([&]() -> std::optional<Window> {
        const auto found = probe.find("Olix", olix.pid());
        return found && probe.viewable(*found) ? found : std::nullopt;
    });
    ASSERT_TRUE(window) << olix.output();
    const nlohmann::json look = probe.describe(*window);
    EXPECT_NE(look.value("decorations", 1), 0) << look;
    for (const auto& state : look["net_wm_state"]) {
        EXPECT_NE(state, "_NET_WM_STATE_ABOVE") << look;
        EXPECT_NE(state, "_NET_WM_STATE_SKIP_TASKBAR") << look;
    }

    // The window manager's close key, as a person presses it.
    const std::string close = "DISPLAY=" + std::string(display) +
                              " xdotool windowactivate --sync " + std::to_string(*window) +
                              " key alt+F4";
    ASSERT_EQ(std::system(close.c_str()), 0);
    EXPECT_TRUE(wait_until([&] { return !olix.running(); })) << olix.output();
    EXPECT_EQ(olix.exit_code(), 0) << olix.output();
}

}  // namespace
