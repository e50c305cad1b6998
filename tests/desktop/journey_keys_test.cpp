// The strip worked with the keyboard, the pointer and the tray as a person
// works it, on the desktop build: what the strip shows is read from the
// screen's pixels, what it did from the history file.

#include <gtest/gtest.h>  // before Xlib, whose macros clash with it

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "journey.hpp"
#include "tray_display.hpp"

namespace {

using namespace std::chrono_literals;
using olix::desktop_test::find_text;
using olix::desktop_test::Journey;
using olix::desktop_test::TrayDisplay;
using olix::testing_support::wait_for;

// Whether `holds` comes to hold within `limit`.
bool within(std::chrono::milliseconds limit, const std::function<bool()>& holds) {
    return olix::testing_support::wait_until(holds, limit);
}

// The screen's pixels as they are now, 0xRRGGBB each.
class Screen {
public:
    explicit Screen(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}
    ~Screen() {
        if (display_ != nullptr) {
            XCloseDisplay(display_);
        }
    }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    std::vector<unsigned long> column(int x, int top, int height) {
        std::vector<unsigned long> pixels;
        if (display_ == nullptr) {
            return pixels;
        }
        XImage* image = XGetImage(display_, DefaultRootWindow(display_), x, top, 1,
                                  static_cast<unsigned>(height), AllPlanes, ZPixmap);
        if (image == nullptr) {
            return pixels;
        }
        for (int y = 0; y < height; ++y) {
            pixels.push_back(XGetPixel(image, 0, y) & 0xffffff);
        }
        XDestroyImage(image);
        return pixels;
    }
    unsigned long at(std::pair<int, int> point) {
        const auto pixels = column(point.first, point.second, 1);
        return pixels.empty() ? 0 : pixels.front();
    }

private:
    Display* display_;
};

int red(unsigned long c) {
    return static_cast<int>((c >> 16) & 0xff);
}
int green(unsigned long c) {
    return static_cast<int>((c >> 8) & 0xff);
}
int blue(unsigned long c) {
    return static_cast<int>(c & 0xff);
}

// The page's palette, told apart loosely: a card's header is blue, or green
// for the green bookmark; the highlighted card's ring is light blue.
bool header_blue(unsigned long c) {
    return blue(c) > 0xd0 && red(c) < 0x50 && green(c) < 0x90;
}
bool header_green(unsigned long c) {
    return green(c) > 0xa0 && red(c) < 0x50 && blue(c) < 0x90;
}
bool ring_lit(unsigned long c) {
    return red(c) > 0x70 && green(c) > 0xa0 && blue(c) > 0xe0;
}

// Points of card `index` in the shown strip.
struct Card {
    Journey& olix;
    int index;
    int left() { return olix.card_centre(index).first - 120; }
    std::pair<int, int> header() { return {left() + 6, olix.card_centre(index).second - 82}; }
    std::pair<int, int> ring() { return {left() - 2, olix.card_centre(index).second}; }
};

// Copies each text in turn; the strip shows them newest first.
bool copy_all(Journey& olix, const std::vector<std::string>& texts) {
    return std::all_of(texts.begin(), texts.end(),
                       [&](const std::string& text) { return olix.copy(text); });
}

std::int64_t updates(Journey& olix, const std::string& text) {
    const auto row = find_text(olix.db(), text);
    return row ? row->updates : -1;
}

// A real movement of the pointer within card `index`, as a hand makes it.
void move_over_card(Journey& olix, int index) {
    const auto [x, y] = olix.card_centre(index);
    for (int step : {-20, -10, 0}) {
        olix.run({"xdotool", "mousemove", std::to_string(x + step), std::to_string(y)});
    }
}

TEST(journey_keys, TheKeysAndThePointerDoWhatThePersonMeans) {
    Journey olix;
    NEEDS_DESKTOP(olix);
    // Newest first: copy four, three, two, one, then the journey's first copy.
    ASSERT_TRUE(copy_all(olix, {"copy one", "copy two", "copy three", "copy four"}))
        << olix.output();
    Screen screen(olix.display());
    Card first{olix, 0}, second{olix, 1}, third{olix, 2}, fifth{olix, 4};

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

    // Pointing at the third card and then typing a search: Backspace edits the
    // search and deletes nothing, however the results come in meanwhile, and
    // Escape clears it and leaves the strip up. The results are in once the
    // first card is lit again and the fifth, which the search leaves out, has
    // gone; it comes back with the search cleared.
    ASSERT_TRUE(olix.show()) << olix.output();
    for (const bool edit : {true, false}) {
        move_over_card(olix, 2);
        ASSERT_TRUE(within(5s, [&] { return ring_lit(screen.at(third.ring())); }));
        ASSERT_TRUE(olix.type("copy"));
        ASSERT_TRUE(within(5s, [&] {
            return ring_lit(screen.at(first.ring())) && !header_blue(screen.at(fifth.header()));
        }));
        if (edit) {
            ASSERT_TRUE(olix.keys({"BackSpace"}));
            ASSERT_TRUE(olix.type("y"));
        }
        ASSERT_TRUE(olix.keys({"Escape"}));
        EXPECT_TRUE(within(5s, [&] { return header_blue(screen.at(fifth.header())); }))
            << "Escape did not clear the search";
        ASSERT_TRUE(olix.visible()) << "Escape hid the strip with a search typed";
        EXPECT_EQ(olix.rows().size(), 5u) << "Backspace deleted an entry";
    }

    // Super with a digit and with the arrows chooses the filter: the third
    // card bookmarked green is alone under the green filter, which Super+Left
    // leaves and Super+Right comes back to; Enter pastes it.
    move_over_card(olix, 2);
    ASSERT_TRUE(within(5s, [&] { return ring_lit(screen.at(third.ring())); }));
    ASSERT_TRUE(olix.keys({"ctrl+3"}));
    ASSERT_TRUE(within(5s, [&] { return header_green(screen.at(third.header())); }));
    ASSERT_TRUE(olix.keys({"super+3"}));
    ASSERT_TRUE(within(5s, [&] {
        return header_green(screen.at(first.header())) && !header_blue(screen.at(second.header()));
    })) << "Super+3 chose no filter";
    ASSERT_TRUE(olix.keys({"super+Left"}));
    ASSERT_TRUE(within(5s, [&] { return !header_green(screen.at(first.header())); }))
        << "Super+Left did not leave the green filter";
    ASSERT_TRUE(olix.keys({"super+Right"}));
    ASSERT_TRUE(within(5s, [&] { return header_green(screen.at(first.header())); }))
        << "Super+Right did not come back to the green filter";
    ASSERT_TRUE(olix.keys({"Return"}));
    EXPECT_TRUE(within(10s, [&] { return updates(olix, "copy two") == 1; })) << olix.output();
    EXPECT_EQ(olix.rows().size(), 5u);
}

TEST(journey_keys, SettingsChosenInTheTrayMenuStayInFrontUntilThePersonClosesThem) {
    START_TRAY_JOURNEY(desktop, olix);
    const auto icon = wait_for<Window>([&] { return olix.probe().tray_icon(); });
    ASSERT_TRUE(icon) << "no tray icon\n" << olix.output();
    Screen screen(olix.display());
    // The settings cover the main bar: where the search box stands, their own
    // bar has the colour of its edge.
    const auto settings_in_front = [&] {
        const int y = olix.shown_y() + 28;
        const unsigned long edge = screen.at({8, y});
        return olix.visible() && edge != 0 && screen.at({700, y}) == edge;
    };
    const auto search_in_front = [&] {
        const int y = olix.shown_y() + 28;
        const unsigned long edge = screen.at({8, y});
        return olix.visible() && edge != 0 && screen.at({700, y}) != edge;
    };

    // The menu's second item, "Settings...", chosen with the keys.
    olix.probe().click(*olix.probe().centre(*icon), 3);
    ASSERT_TRUE(wait_for<Window>([&] { return olix.probe().popup(olix.olix().pid()); }))
        << "no menu\n"
        << olix.output();
    olix.probe().stroke("Down");
    olix.probe().stroke("Down");
    olix.probe().stroke("Return");
    ASSERT_TRUE(within(10s, [&] {
        return olix.visible() &&
               olix.probe().origin(olix.strip()) == std::pair{0, olix.shown_y()} &&
               olix.probe().has_focus(olix.strip());
    })) << olix.output();
    EXPECT_TRUE(within(5s, settings_in_front)) << "the settings never came to the front";
    // Still there once the show's focus has settled.
    for (int look = 0; look < 25; ++look) {
        ASSERT_TRUE(settings_in_front()) << "the settings closed by themselves";
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(olix.keys({"Escape"}));
    EXPECT_TRUE(within(5s, search_in_front)) << "Escape did not close the settings";
}

TEST(journey_keys, ShownByTheShortcutTheStripHoldsTheCopiesMadeWhileItWasHiddenFromItsFirstFrame) {
    Journey olix;
    NEEDS_DESKTOP(olix);
    // A colour copy shows as its colour: the first card's column of pixels
    // tells which copy is first in every frame, wherever the slide has it.
    const std::vector<std::string> colours{"#0000ff", "#00ff00", "#ff00ff",
                                           "#00ffff", "#ffff00", "#ff8000"};
    ASSERT_TRUE(copy_all(olix, {"copy one", "copy two", "copy three", colours[0]}))
        << olix.output();
    Screen screen(olix.display());
    const auto pixels_of = [&](const std::string& colour) {
        const auto column = screen.column(olix.card_centre(0).first, olix.shown_y(), 300);
        return std::count(column.begin(), column.end(), std::stoul(colour.substr(1), nullptr, 16));
    };
    ASSERT_TRUE(olix.show()) << olix.output();
    ASSERT_TRUE(within(5s, [&] { return pixels_of(colours[0]) > 50; })) << olix.output();

    // Hidden, it gets a copy, which the strip shows first, and at once the
    // shortcut; a few times, as a hidden page's timers are not the page's to
    // pace.
    for (std::size_t round = 1; round < colours.size(); ++round) {
        ASSERT_TRUE(within(5s, [&] { return olix.probe().has_focus(olix.strip()); }));
        ASSERT_TRUE(olix.keys({"Escape"}));
        ASSERT_TRUE(olix.wait_hidden());
        // A moment later, as the person copies in another program: by then
        // the hidden page's timers are held back.
        std::this_thread::sleep_for(1500ms);
        ASSERT_TRUE(olix.copy(colours[round])) << olix.output();

        std::thread press([&] { olix.keys({"ctrl+shift+v"}); });
        long stale = 0;
        bool fresh = false;
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < end &&
               !(fresh && olix.probe().origin(olix.strip()) == std::pair{0, olix.shown_y()})) {
            stale = std::max(stale, static_cast<long>(pixels_of(colours[round - 1])));
            fresh = fresh || pixels_of(colours[round]) > 50;
            std::this_thread::sleep_for(2ms);  // a frame lasts longer; the X server has other work
        }
        press.join();
        ASSERT_TRUE(fresh) << colours[round] << " never showed\n" << olix.output();
        ASSERT_EQ(stale, 0) << "a frame showed " << colours[round - 1] << " first, not "
                            << colours[round];
    }
}

}  // namespace
