// The strip worked with the keyboard, the pointer and the tray as a person
// works it, on the desktop build: what the strip shows is read from the
// screen's pixels, what it did from the history file.

#include <gtest/gtest.h>  // before Xlib, whose macros clash with it

#include <chrono>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "journey.hpp"

namespace {

using namespace std::chrono_literals;
using olix::desktop_test::find_text;
using olix::desktop_test::Journey;

// Asks `holds` every 20 ms until it holds or `limit` has passed.
bool within(std::chrono::milliseconds limit, const std::function<bool()>& holds) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!holds()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Copies each text in a second of its own, so that the strip shows them
// newest first whatever order the history gives copies of one second.
bool copy_in_turn(Journey& olix, const std::vector<std::string>& texts) {
    for (const std::string& text : texts) {
        const std::time_t before = std::time(nullptr);
        while (std::time(nullptr) == before) {
            std::this_thread::sleep_for(20ms);
        }
        if (!olix.copy(text)) {
            return false;
        }
    }
    return true;
}

std::int64_t updates(Journey& olix, const std::string& text) {
    const auto row = find_text(olix.db(), text);
    return row ? row->updates : -1;
}

TEST(journey_keys, TheKeysAndThePointerDoWhatThePersonMeans) {
    Journey olix;
    if (!olix.ready() && olix.problem() == "no X server") {
        GTEST_SKIP() << "needs an X server (scripts/with-display.sh)";
    }
    ASSERT_TRUE(olix.ready()) << olix.problem();
    // Newest first: copy four, three, two, one, then the journey's own first copy.
    ASSERT_TRUE(copy_in_turn(olix, {"copy one", "copy two", "copy three", "copy four"}))
        << olix.output();

    // The strip slides up under a pointer resting where the third card comes:
    // Enter still pastes the first, newest card.
    olix.rest_pointer_over_card(2);
    ASSERT_TRUE(olix.show()) << olix.output();
    ASSERT_TRUE(olix.keys({"Return"}));
    ASSERT_TRUE(within(10s, [&] {
        return updates(olix, "copy four") + updates(olix, "copy two") > 0;
    })) << olix.output();
    EXPECT_EQ(updates(olix, "copy four"), 1);
    EXPECT_EQ(updates(olix, "copy two"), 0) << "the resting pointer chose the card";
    ASSERT_TRUE(olix.wait_hidden());
}

}  // namespace
