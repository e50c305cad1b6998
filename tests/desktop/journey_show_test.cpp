// The strip shown and put away with the shortcut many times in a row, as a
// person does through a working day: every show must come up at its shown
// place with the newest copy, and every hide must stay hidden.

#include <gtest/gtest.h>  // before Xlib, whose macros clash with it

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "journey.hpp"

namespace {

using namespace std::chrono_literals;
using olix::desktop_test::Journey;
using olix::testing_support::wait_until;

// A colour entry paints its card's body in that colour; none of these is
// near the page's greys and blues.
std::pair<std::string, unsigned long> colour(int i) {
    const unsigned long rgb = (0xC0UL + (i * 7) % 0x3F) << 16 | (0x20UL + (i * 13) % 0x60) << 8 |
                              (0x10UL + (i / 8) * 3 % 0x30);
    char text[16];
    std::snprintf(text, sizeof text, "#%06lX", rgb);
    return {text, rgb};
}

bool close_to(unsigned long a, unsigned long b) {
    for (int shift = 0; shift <= 16; shift += 8) {
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) -
                     static_cast<int>((b >> shift) & 0xFF)) > 2) {
            return false;
        }
    }
    return true;
}

TEST(journey_show, EveryShowComesUpAtItsPlaceWithTheNewestCopy) {
    Journey olix;
    NEEDS_DESKTOP(olix);
    auto newest = colour(0);
    ASSERT_TRUE(olix.copy(newest.first)) << olix.output();
    // The first show also waits for the page to bind the shortcut.
    ASSERT_TRUE(olix.show()) << olix.output();
    ASSERT_TRUE(olix.keys({"ctrl+shift+v"}));
    ASSERT_TRUE(olix.wait_hidden());

    const std::pair<int, int> place{0, olix.shown_y()};
    // Left of the first card's centred text, below it: the card's body.
    const auto [x, y] = olix.card_centre(0);
    const std::pair<int, int> body{x - 104, y + 48};
    const auto newest_painted = [&] {
        return olix.visible() && close_to(olix.probe().colour_at(body), newest.second);
    };
    // The shortcut as fast as a hand presses it.
    const auto shortcut = [&] { olix.probe().chord({"Control_L", "Shift_L", "v"}); };
    // A press that the page never hears leaves the window unmapped; such a
    // press is made again and counted, since it is not a show that stuck.
    int unheard = 0;
    for (int show = 1; show <= 30; ++show) {
        // Most shows follow a copy; some show the history as it was.
        if (show % 3 != 0) {
            newest = colour(show);
            ASSERT_TRUE(olix.copy(newest.first)) << olix.output();
        }
        shortcut();
        if (!wait_until([&] { return olix.visible(); }, 10s)) {
            ++unheard;
            shortcut();
        }
        // A change of mind: put away as soon as the strip comes up, while
        // it still slides.
        if (show % 4 == 1) {
            ASSERT_TRUE(wait_until([&] { return olix.visible(); }, 10s)) << "show " << show;
        } else {
            const bool up = wait_until(
                [&] { return newest_painted() && olix.probe().origin(olix.strip()) == place; },
                10s);
            const auto at = olix.probe().origin(olix.strip()).value_or(std::pair{-1, -1});
            ASSERT_TRUE(up) << "show " << show << ": " << (olix.visible() ? "mapped" : "hidden")
                            << " at y " << at.second << ", body colour " << std::hex
                            << olix.probe().colour_at(body) << " for " << newest.first << "\n"
                            << olix.output();
        }
        shortcut();
        ASSERT_TRUE(olix.wait_hidden()) << "hide " << show;
    }
    RecordProperty("unheard_presses", unheard);
    if (unheard > 0) {
        std::printf("%d presses of the shortcut never reached the page\n", unheard);
    }
}

}  // namespace
