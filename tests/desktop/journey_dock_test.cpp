// A panel that comes up after Olix, as it often does at login, and goes
// again: the strip docks on the work area as it is now, shown and hidden.

#include <gtest/gtest.h>  // before Xlib, whose macros clash with it

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "journey.hpp"

namespace {

using namespace std::chrono_literals;
using olix::desktop_test::Journey;
using olix::testing_support::wait_until;

// A dock window along the bottom edge that keeps `height` pixels of the
// screen for itself, the way a desktop's panel does.
class Panel {
public:
    Panel(const std::string& display, int height) : display_(XOpenDisplay(display.c_str())) {
        if (display_ == nullptr) {
            return;
        }
        const int screen = DefaultScreen(display_);
        const int width = DisplayWidth(display_, screen);
        const int bottom = DisplayHeight(display_, screen);
        window_ = XCreateSimpleWindow(display_, RootWindow(display_, screen), 0, bottom - height,
                                      static_cast<unsigned>(width), static_cast<unsigned>(height),
                                      0, 0, 0x303030);
        const Atom dock = XInternAtom(display_, "_NET_WM_WINDOW_TYPE_DOCK", False);
        XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_WINDOW_TYPE", False),
                        XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&dock),
                        1);
        // left, right, top, bottom, then the start and end of each edge's span.
        const long strut[12] = {0, 0, 0, height, 0, 0, 0, 0, 0, 0, 0, width - 1};
        XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_STRUT_PARTIAL", False),
                        XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(strut), 12);
        XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_STRUT", False),
                        XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(strut), 4);
        XMapWindow(display_, window_);
        XFlush(display_);
    }
    ~Panel() {
        if (display_ != nullptr) {
            XCloseDisplay(display_);  // its window goes with it
        }
    }
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;

private:
    Display* display_;
    Window window_ = None;
};

TEST(journey, TheStripDocksAboveAPanelThatComesAfterItAndGoesAgain) {
    Journey olix;
    ASSERT_TRUE(olix.ready()) << olix.problem();
    const auto screen = olix.probe().screen_size();
    const auto bottom = olix.probe().work_area_bottom();
    if (!bottom) {
        GTEST_SKIP() << "the window manager keeps no work area";
    }
    ASSERT_EQ(*bottom, screen.second) << "a panel is there already";
    ASSERT_TRUE(olix.show()) << olix.output();
    const auto at = [&] { return olix.probe().origin(olix.strip()); };
    const std::pair<int, int> shown{0, screen.second - 300};
    EXPECT_EQ(at(), shown);

    constexpr int panel_height = 48;
    std::optional<Panel> panel(std::in_place, olix.display(), panel_height);
    ASSERT_TRUE(wait_until(
        [&] { return olix.probe().work_area_bottom() == screen.second - panel_height; }, 10s))
        << "the window manager did not make room for the panel";
    // Shown, it moves up out of the panel's way at once.
    const std::pair<int, int> above_panel{0, screen.second - panel_height - 300};
    EXPECT_TRUE(wait_until([&] { return at() == above_panel; }, 10s))
        << "the strip stays at " << at().value_or(std::pair{-1, -1}).second << "\n"
        << olix.output();
    // Hidden, it waits on the panel's top edge, and comes up above the panel again.
    ASSERT_TRUE(olix.keys({"ctrl+shift+v"}));
    ASSERT_TRUE(olix.wait_hidden());
    EXPECT_TRUE(wait_until(
        [&] {
            return at() == std::pair{0, screen.second - panel_height};
        },
        5s))
        << "hidden at " << at().value_or(std::pair{-1, -1}).second;
    ASSERT_TRUE(olix.show()) << "shown at " << at().value_or(std::pair{-1, -1}).second << "\n"
                             << olix.output();
    ASSERT_TRUE(olix.keys({"ctrl+shift+v"}));
    ASSERT_TRUE(olix.wait_hidden());

    // The panel goes: the strip docks on the screen's edge again.
    panel.reset();
    ASSERT_TRUE(wait_until([&] { return olix.probe().work_area_bottom() == screen.second; }, 10s));
    EXPECT_TRUE(wait_until(
        [&] {
            return at() == std::pair{0, screen.second};
        },
        5s))
        << "hidden at " << at().value_or(std::pair{-1, -1}).second;
    ASSERT_TRUE(olix.show()) << "shown at " << at().value_or(std::pair{-1, -1}).second << "\n"
                             << olix.output();
    EXPECT_EQ(at(), shown);
}

}  // namespace
