// Olix started a second time while it runs, as a person does who clicks its
// menu entry again, or whose login starts it once more: the running one shows
// its strip, the new one says so and ends, and a copy is still taken once.

#include <gtest/gtest.h>  // before Xlib, whose macros clash with it

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "journey.hpp"
#include "tray_display.hpp"

namespace {

using namespace std::chrono_literals;
using olix::desktop_test::Journey;
using olix::desktop_test::TrayDisplay;
using olix::testing_support::OlixProcess;
using olix::testing_support::wait_for;
using olix::testing_support::wait_until;

TEST(journey, ASecondStartShowsTheRunningStripAndEnds) {
    START_TRAY_DESKTOP(desktop);
    Journey olix(desktop->display());
    ASSERT_TRUE(olix.ready()) << olix.problem();
    ASSERT_TRUE(wait_for<Window>([&] { return olix.probe().tray_icon(); })) << olix.output();
    ASSERT_FALSE(olix.visible());

    // The same program, user, display and home.
    OlixProcess again(olix.display(), olix.home() / "again.out", olix.program(), olix.home());
    ASSERT_TRUE(wait_until([&] { return again.exit_code().has_value(); }, 20s))
        << "the second start runs on\n"
        << again.output();
    EXPECT_EQ(again.exit_code(), 0) << again.output();
    EXPECT_NE(again.output().find("Olix is already running on display " + olix.display() +
                                  ": its strip is shown"),
              std::string::npos)
        << again.output();
    const std::pair<int, int> shown{0, olix.shown_y()};
    EXPECT_TRUE(wait_until([&] {
        return olix.visible() && olix.probe().origin(olix.strip()) == shown;
    })) << olix.output();
    EXPECT_NE(olix.output().find("Olix was started again: showing the strip"), std::string::npos)
        << olix.output();

    // One Olix takes the copy: one entry, not repeated.
    ASSERT_TRUE(olix.copy("copied after a second start"));
    std::this_thread::sleep_for(2s);
    int found = 0;
    for (const auto& row : olix.rows()) {
        if (row.text == "copied after a second start") {
            ++found;
            EXPECT_EQ(row.updates, 0);
        }
    }
    EXPECT_EQ(found, 1);
    EXPECT_TRUE(olix.olix().running());
}

}  // namespace
