// The strip brought up over a fullscreen window under fluxbox, which keeps a
// fullscreen window above the windows kept on top: the shown strip stands in
// front with the keyboard, and hidden again it hands the keyboard back.

#include <gtest/gtest.h>  // before Xlib, whose macros clash with it

#include <chrono>
#include <fstream>
#include <optional>
#include <string>

#include "child.hpp"
#include "journey.hpp"

namespace {

using namespace std::chrono_literals;
using olix::desktop_test::Journey;
using olix::testing_support::Child;
using olix::testing_support::wait_for;
using olix::testing_support::wait_until;

bool fullscreen(Journey& olix, Window window) {
    for (const auto& state :
         olix.probe().describe(window).value("net_wm_state", nlohmann::json{})) {
        if (state == "_NET_WM_STATE_FULLSCREEN") {
            return true;
        }
    }
    return false;
}

TEST(journey_front, TheStripComesUpOverAFullscreenWindowWithTheKeyboard) {
    START_TRAY_JOURNEY(desktop, olix);
    if (!olix.run({"sh", "-c", "command -v xterm && command -v wmctrl"})) {
        GTEST_SKIP() << "needs xterm and wmctrl (scripts/install-deps.sh)";
    }
    const std::string line = "pasted over the whole screen";
    ASSERT_TRUE(olix.copy(line + "\n")) << olix.output();

    const auto typed = olix.home() / "typed";
    Child terminal(olix.display(), {"xterm", "-T", "olix fullscreen", "-e", "bash", "-c",
                                    "read -r line; echo \"$line\" > '" + typed.string() + "'"});
    const auto window =
        wait_for<Window>([&] { return olix.probe().find("olix fullscreen", terminal.pid()); });
    ASSERT_TRUE(window);
    ASSERT_TRUE(wait_until([&] { return olix.probe().has_focus(*window); }));
    ASSERT_TRUE(olix.run({"wmctrl", "-r", "olix fullscreen", "-b", "add,fullscreen"}));
    ASSERT_TRUE(wait_until([&] { return fullscreen(olix, *window); }));

    // Shown: the strip has the keyboard, and its dark bar is on the screen
    // where the terminal's white would be.
    ASSERT_TRUE(olix.show()) << "the strip did not get the keyboard\n" << olix.output();
    const std::pair<int, int> bar{960, olix.shown_y() + 20};
    EXPECT_TRUE(wait_until([&] { return (olix.probe().colour_at(bar) >> 16) < 0x80; }, 5s))
        << "the strip stands behind the fullscreen window: " << std::hex
        << olix.probe().colour_at(bar);

    // Enter pastes the newest copy into the terminal, which has the keyboard again.
    ASSERT_TRUE(olix.keys({"Return"}));
    ASSERT_TRUE(olix.wait_hidden());
    EXPECT_TRUE(wait_until([&] { return olix.probe().has_focus(*window); }));
    EXPECT_TRUE(wait_until([&] {
        std::ifstream in(typed);
        std::string got;
        return std::getline(in, got) && got == line;
    })) << "the terminal read something else\n"
        << olix.output();
}

}  // namespace
