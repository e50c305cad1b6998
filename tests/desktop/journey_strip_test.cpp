// The strip's cards reached as a person reaches them, on the desktop build,
// with Enter pasting the card reached into another program's entry: by the
// mouse's plain wheel, and by the arrows after a Super+digit that the window
// manager kept for itself.

#include <gtest/gtest.h>  // before Xlib, whose macros clash with it

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "child.hpp"
#include "journey.hpp"
#include "tray_display.hpp"

namespace {

using namespace std::chrono_literals;
using olix::desktop_test::Journey;
using olix::testing_support::Child;

// Copies "card 1" to "card N", the last the newest.
bool copy_cards(Journey& olix, int count) {
    for (int i = 1; i <= count; ++i) {
        if (!olix.copy("card " + std::to_string(i))) {
            return false;
        }
    }
    // The page reloads its list a moment after a capture.
    std::this_thread::sleep_for(600ms);
    return true;
}

// The next text that lands in the target's entry; its window gaining the
// focus again is no text.
std::string next_paste(Child& target) {
    std::string line;
    do {
        line = target.next_line();
    } while (line == "focused");
    return line;
}

TEST(journey_strip, ThePlainWheelScrollsTheRowOfCards) {
    Journey olix;
    NEEDS_DESKTOP(olix);
    ASSERT_TRUE(copy_cards(olix, 12)) << olix.output();
    Child target(olix.display(), {PASTE_TARGET});
    ASSERT_EQ(target.next_line(), "focused");

    olix.rest_pointer_over_card(0);
    ASSERT_TRUE(olix.show()) << olix.output();
    // Fifteen notches of the vertical wheel: the row goes on by a few cards,
    // and Enter pastes a card of the page the scroll loaded.
    ASSERT_TRUE(olix.run({"xdotool", "click", "--repeat", "15", "--delay", "40", "5"}));
    std::this_thread::sleep_for(500ms);
    ASSERT_TRUE(olix.keys({"Return"}));
    const std::string pasted = next_paste(target);
    EXPECT_NE(pasted, "card 12") << "the wheel did not scroll the strip";
    EXPECT_NE(pasted, "card 11") << "the wheel scrolled less than a card";
    EXPECT_EQ(pasted.rfind("card ", 0), 0u) << pasted << "\n" << olix.output();
}

TEST(journey_strip, RightAfterASuperDigitTheWindowManagerTookMovesToTheNextCard) {
    START_TRAY_DESKTOP(desktop);
    Journey olix(desktop->display());
    ASSERT_TRUE(olix.ready()) << olix.problem();
    ASSERT_TRUE(copy_cards(olix, 3)) << olix.output();
    Child target(olix.display(), {PASTE_TARGET});
    ASSERT_EQ(target.next_line(), "focused");

    olix.rest_pointer_over_card(0);
    ASSERT_TRUE(olix.show()) << olix.output();
    // fluxbox binds Super+1 to a window tab of its own: the page sees Super
    // go down, and its release goes to fluxbox.
    ASSERT_TRUE(olix.keys({"super+1"}));
    ASSERT_TRUE(olix.keys({"Right", "Return"}));
    EXPECT_EQ(next_paste(target), "card 2") << olix.output();
}

}  // namespace
