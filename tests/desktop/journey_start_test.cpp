// Olix started as a person starts it: from wherever it was built or
// installed, on a desktop with a system tray.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "journey.hpp"
#include "tray_display.hpp"

namespace {

using olix::desktop_test::Journey;
using olix::desktop_test::TrayDisplay;
using olix::desktop_test::wait_for;

TEST(journey, FromAFolderOfItsOwnItShowsItsTrayTakesCopiesAndAnswersTheShortcut) {
    if (!TrayDisplay::available()) {
        GTEST_SKIP() << "needs Xvfb and fluxbox";
    }
    // On a loaded machine fluxbox now and then never raises its tray; a
    // second desktop does.
    std::optional<TrayDisplay> desktop;
    for (int attempt = 0; attempt < 2 && !(desktop && desktop->ready()); ++attempt) {
        desktop.emplace();
    }
    ASSERT_TRUE(desktop->ready()) << desktop->problem();

    Journey olix(desktop->display());
    ASSERT_TRUE(olix.ready()) << olix.problem();
    EXPECT_TRUE(wait_for<Window>([&] { return olix.probe().tray_icon(); })) << "no tray icon\n"
                                                                            << olix.output();
    ASSERT_TRUE(olix.copy("a copy from another program")) << olix.output();
    EXPECT_TRUE(olix.show()) << "the strip is at "
                             << olix.probe().origin(olix.strip()).value_or(std::pair{-1, -1}).second
                             << ", not " << olix.shown_y() << "; has the keyboard: "
                             << olix.probe().has_focus(olix.strip()) << "\n"
                             << olix.output();
    EXPECT_EQ(olix.output().find("start-up"), std::string::npos) << olix.output();
}

}  // namespace
