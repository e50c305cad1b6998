// Olix itself, started on a desktop with a system tray, worked as a user would:
// real clicks on its tray icon and real keys in its menu.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "olix_process.hpp"
#include "test_support.hpp"
#include "tray_display.hpp"
#include "wait.hpp"
#include "x11_probe.hpp"  // Xlib after gtest: its macros clash with gtest

namespace {

using olix::desktop_test::TrayDisplay;
using olix::desktop_test::X11Probe;
using olix::testing_support::OlixProcess;
using olix::testing_support::wait_for;
using olix::testing_support::wait_until;

constexpr int strip_height = 300;  // at scale 1

TEST(olix_on_a_desktop, TrayIconSlidesTheStripUpAndDownAndItsMenuQuits) {
    START_TRAY_DESKTOP(started);
    const TrayDisplay& desktop = *started;
    const olix::testing_support::TempHome home;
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
