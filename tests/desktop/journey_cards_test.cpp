// Every card of the strip within reach of the keys and the pointer, the ages
// on the cards as they are when the strip comes up, and the capture sound, on
// the desktop build with real input: what was pasted is read from the history
// file, what the strip shows from the screen's pixels, what it sounds from a
// sound server private to the test.

#include <gtest/gtest.h>  // before Xlib, whose macros clash with it

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "capture_pulse_server.hpp"
#include "journey.hpp"
#include "tray_display.hpp"

namespace {

using namespace std::chrono_literals;
using olix::desktop_test::find_text;
using olix::desktop_test::Journey;
using olix::desktop_test::TrayDisplay;
using olix::testing_support::PulseServer;
using olix::testing_support::TempHome;
using olix::testing_support::wait_until;

std::int64_t updates(Journey& olix, const std::string& text) {
    const auto row = find_text(olix.db(), text);
    return row ? row->updates : -1;
}

// Copies each text in turn; the strip shows them newest first.
bool copy_all(Journey& olix, const std::vector<std::string>& texts) {
    for (const std::string& text : texts) {
        if (!olix.copy(text)) {
            return false;
        }
    }
    return true;
}

// Whether the entry that holds `text` is pasted once within a few seconds.
bool pasted(Journey& olix, const std::string& text) {
    return wait_until([&] { return updates(olix, text) == 1; }, 10s);
}

// The pointer where no card is and no card comes: it moves no highlight.
void pointer_away(Journey& olix) {
    olix.run({"xdotool", "mousemove", "1900", "10"});
}

TEST(journey_cards, TheArrowKeysReachAndPasteEveryCard) {
    Journey olix;
    NEEDS_DESKTOP(olix);
    // Ten entries, more than the 1920-pixel strip shows at once: "Olix is up"
    // is the oldest, the last card.
    std::vector<std::string> texts;
    for (int n = 1; n <= 9; ++n) {
        texts.push_back("card " + std::to_string(n));
    }
    ASSERT_TRUE(copy_all(olix, texts)) << olix.output();
    pointer_away(olix);

    // More Right presses than there are cards end on the last one.
    ASSERT_TRUE(olix.show()) << olix.output();
    ASSERT_TRUE(olix.keys(std::vector<std::string>(12, "Right")));
    ASSERT_TRUE(olix.keys({"Return"}));
    EXPECT_TRUE(pasted(olix, "Olix is up")) << "Enter pasted another card";
    ASSERT_TRUE(olix.wait_hidden());
    for (const std::string& text : texts) {
        EXPECT_EQ(updates(olix, text), 0) << text << " was pasted";
    }

    // The pasted one is first now, "card 1" last: Left comes back one card.
    ASSERT_TRUE(olix.show()) << olix.output();
    ASSERT_TRUE(olix.keys(std::vector<std::string>(12, "Right")));
    ASSERT_TRUE(olix.keys({"Left", "Return"}));
    EXPECT_TRUE(pasted(olix, "card 2")) << "Enter after Left pasted another card";
    EXPECT_EQ(updates(olix, "card 1"), 0);
}

TEST(journey_cards, ADoubleClickWithAPointerThatNeverMovedPastesTheCardClicked) {
    Journey olix;
    NEEDS_DESKTOP(olix);
    // Newest first: three, two, one.
    ASSERT_TRUE(copy_all(olix, {"clicked one", "clicked two", "clicked three"})) << olix.output();

    // The strip slides up under the pointer, which stays where it is.
    olix.rest_pointer_over_card(2);
    ASSERT_TRUE(olix.show()) << olix.output();
    ASSERT_TRUE(olix.run({"xdotool", "click", "--repeat", "2", "--delay", "80", "1"}));
    EXPECT_TRUE(pasted(olix, "clicked one")) << olix.output();
    EXPECT_EQ(updates(olix, "clicked three"), 0)
        << "the first card was pasted, not the one clicked";
    EXPECT_TRUE(olix.wait_hidden());
}

// The pixels of a rectangle of the screen, 0xRRGGBB each.
std::vector<unsigned long> pixels(const std::string& display, int x, int y, int width, int height) {
    std::vector<unsigned long> found;
    const std::unique_ptr<Display, decltype(&XCloseDisplay)> connection(
        XOpenDisplay(display.c_str()), &XCloseDisplay);
    if (!connection) {
        return found;
    }
    XImage* image =
        XGetImage(connection.get(), DefaultRootWindow(connection.get()), x, y,
                  static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        return found;
    }
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            found.push_back(XGetPixel(image, column, row) & 0xffffff);
        }
    }
    XDestroyImage(image);
    return found;
}

// Runs one statement on the history file, as another program could.
bool change_history(const std::filesystem::path& db, const std::string& statement) {
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> connection(raw, &sqlite3_close);
    if (opened != SQLITE_OK) {
        return false;
    }
    sqlite3_busy_timeout(raw, 5000);
    return sqlite3_exec(raw, statement.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

TEST(journey_cards, AgesAreThoseOfTheMomentTheStripIsShown) {
    Journey olix;
    NEEDS_DESKTOP(olix);
    // An entry 50 s old when the strip reads it, so that it reads "now" and a
    // few seconds later, past a minute, "1m". The copy after it makes the
    // page read it again; it goes last, after the journey's first copy.
    ASSERT_TRUE(olix.copy("an older copy")) << olix.output();
    const auto since = std::chrono::steady_clock::now();
    ASSERT_TRUE(change_history(olix.db(),
                               "UPDATE olix SET updated_at = datetime('now', '-50 seconds') "
                               "WHERE text = 'an older copy'"));
    ASSERT_TRUE(olix.copy("a new copy")) << olix.output();
    pointer_away(olix);

    // The age at the right end of a card's header: the newest card's reads
    // "now" whenever it is looked at, the older one's is the card second
    // (pixels that differ tell another text: "now" and "1m" are both short).
    const auto age = [&](int card) {
        const int left = olix.card_centre(card).first - 120;
        return pixels(olix.display(), left + 176, olix.shown_y() + 80, 50, 32);
    };
    ASSERT_TRUE(olix.show()) << olix.output();
    std::this_thread::sleep_for(500ms);  // the slide's last frame drawn
    const auto fresh = age(0);
    ASSERT_FALSE(fresh.empty());
    EXPECT_EQ(age(2), fresh) << "50 s did not read as now";
    ASSERT_TRUE(olix.keys({"Escape"}));
    ASSERT_TRUE(olix.wait_hidden());

    std::this_thread::sleep_until(since + 12s);
    ASSERT_TRUE(olix.show()) << olix.output();
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(age(0), fresh);
    EXPECT_NE(age(2), fresh) << "an entry over a minute old still reads now";
}

// The cards whose middles lie on the screen, with the strip scrolled so far
// that the first card's left edge is `first_left` px from the screen's: true
// for each place that shows a card's face, not the strip's ground between them.
std::vector<bool> cards_shown(Journey& olix, int width, int first_left) {
    const int y = olix.card_centre(0).second;
    // The gap between the first two cards is the strip's own ground.
    const auto ground = pixels(olix.display(), first_left + 240 + 6, y, 1, 1);
    std::vector<bool> shown;
    for (int middle = first_left + 120; middle < width; middle += 252) {
        const auto face = pixels(olix.display(), middle, y, 1, 1);
        shown.push_back(!face.empty() && !ground.empty() && face != ground);
    }
    return shown;
}

TEST(journey_cards, AWideScreenShowsACardInEveryPlaceOfTheStripAndTheArrowsReachThemAll) {
    if (!TrayDisplay::available()) {
        GTEST_SKIP() << "needs Xvfb and fluxbox";
    }
    std::optional<TrayDisplay> desktop;
    TrayDisplay::start(desktop, "3840x2160x24");
    ASSERT_TRUE(desktop->ready()) << desktop->problem();
    Journey olix(desktop->display());
    ASSERT_TRUE(olix.ready()) << olix.problem();
    // 66 entries: 64 older ones put in the file as another program would,
    // "Olix is up", and a copy that makes the strip read them.
    std::string values;
    for (int n = 1; n <= 64; ++n) {
        values += std::string(values.empty() ? "" : ", ") + "('T', 'wide " + std::to_string(n) +
                  "', '', 'Editor', 'L', datetime('now', '-" + std::to_string(100 - n) +
                  " minutes'))";
    }
    ASSERT_TRUE(change_history(
        olix.db(),
        "INSERT INTO olix (type, text, addition, application, device, updated_at) VALUES " +
            values));
    ASSERT_TRUE(olix.copy("a copy on a wide screen")) << olix.output();
    olix.run({"xdotool", "mousemove", "3800", "10"});

    ASSERT_TRUE(olix.show()) << olix.output();
    std::this_thread::sleep_for(1s);  // the slide's last frame and the page drawn
    // 3840 px hold 15 cards' middles, and 16 cards in part.
    EXPECT_EQ(cards_shown(olix, 3840, 24), std::vector<bool>(15, true));

    // Scrolled by 20 cards, the strip is full again: card 20 begins 4 px
    // from the left edge.
    ASSERT_TRUE(olix.keys(std::vector<std::string>(20, "Right")));
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(cards_shown(olix, 3840, 4), std::vector<bool>(15, true));

    // The arrows still end on the last card, the oldest entry, and paste it.
    ASSERT_TRUE(olix.keys(std::vector<std::string>(50, "Right")));
    ASSERT_TRUE(olix.keys({"Return"}));
    EXPECT_TRUE(pasted(olix, "wide 1")) << "Enter pasted another card";
    EXPECT_EQ(updates(olix, "wide 2"), 0);
}

// The loudest 16-bit sample of a WAV file that may still be growing, 0 when
// it holds none yet.
int loudest(const std::filesystem::path& wav) {
    std::ifstream in(wav, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t data = bytes.find("data");
    int peak = 0;
    for (std::size_t at = data == std::string::npos ? bytes.size() : data + 8;
         at + 1 < bytes.size(); at += 2) {
        const auto sample = static_cast<std::int16_t>(
            static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8);
        peak = std::max(peak, std::abs(static_cast<int>(sample)));
    }
    return peak;
}

// How many sounds a recording holds: runs of loud frames, each after at
// least 0.4 s of quiet.
int sounds(const std::filesystem::path& wav) {
    std::ifstream in(wav, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t format = bytes.find("fmt ");
    const std::size_t data = bytes.find("data");
    if (format == std::string::npos || data == std::string::npos || format + 16 > bytes.size()) {
        return 0;
    }
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
    const int channels = byte(format + 10) | byte(format + 11) << 8;
    const long rate = byte(format + 12) | byte(format + 13) << 8 | byte(format + 14) << 16;
    const long quiet_frames = rate * 4 / 10;
    int found = 0;
    long quiet = quiet_frames;
    for (std::size_t at = data + 8; at + 2 * channels <= bytes.size(); at += 2 * channels) {
        bool loud = false;
        for (int channel = 0; channel < channels; ++channel) {
            const auto sample =
                static_cast<std::int16_t>(byte(at + 2 * channel) | byte(at + 2 * channel + 1) << 8);
            loud = loud || std::abs(static_cast<int>(sample)) > 1000;
        }
        if (loud && quiet >= quiet_frames) {
            ++found;
        }
        quiet = loud ? 0 : quiet + 1;
    }
    return found;
}

class journey_cards_sound : public testing::Test {
protected:
    ~journey_cards_sound() override {
        if (recorder_ > 0) {
            ::kill(recorder_, SIGTERM);
            olix::testing_support::wait_exit(recorder_);
        }
    }

    // Records what the speakers would give out, from the sink's monitor, into
    // the file answered: a stream the web view opens and never starts is
    // silence there.
    std::filesystem::path record() {
        const auto heard = scratch_.path() / "heard.wav";
        recorder_ = olix::testing_support::spawn(
            {OLIX_PACAT, "-r", "--file-format=wav", "--device=nullsink.monitor", heard.string()});
        return heard;
    }

    TempHome scratch_;
    PulseServer sound_{scratch_.path()};
    Journey olix_;
    pid_t recorder_ = -1;
};

TEST_F(journey_cards_sound, ACopyIsHeard) {
    NEEDS_DESKTOP(olix_);
    ASSERT_TRUE(sound_.ready()) << "the private sound server did not start";
    const auto heard = record();
    ASSERT_GT(recorder_, 0);
    ASSERT_TRUE(olix_.copy("a copy to hear")) << olix_.output();
    EXPECT_TRUE(wait_until([&] { return loudest(heard) > 1000; }, 20s))
        << "the capture sound was never heard\n"
        << olix_.output();
}

// Copies this far apart, each to be heard on its own.
class journey_cards_sound_apart : public journey_cards_sound,
                                  public testing::WithParamInterface<std::chrono::milliseconds> {};

TEST_P(journey_cards_sound_apart, EveryCopyIsHeardAlsoSoonAfterTheOneBefore) {
    NEEDS_DESKTOP(olix_);
    ASSERT_TRUE(sound_.ready()) << "the private sound server did not start";
    const auto heard = record();
    ASSERT_GT(recorder_, 0);
    // The first sound sets the web view's player up (the start's own copy may
    // sound then too); the copies after it come GetParam() apart.
    ASSERT_TRUE(olix_.copy("the first copy to hear")) << olix_.output();
    ASSERT_TRUE(wait_until([&] { return sounds(heard) > 0; }, 20s)) << olix_.output();
    std::this_thread::sleep_for(3s);
    const int before = sounds(heard);
    constexpr int copies = 10;
    auto next = std::chrono::steady_clock::now();
    for (int n = 1; n <= copies; ++n) {
        std::this_thread::sleep_until(next);
        next += GetParam();
        ASSERT_TRUE(olix_.copy("copy to hear " + std::to_string(n))) << olix_.output();
    }
    // A new output runs a moment before it sounds, and the recording comes
    // later still.
    wait_until([&] { return sounds(heard) - before >= copies; }, 10s);
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(sounds(heard) - before, copies) << olix_.output();
}

INSTANTIATE_TEST_SUITE_P(Spacings, journey_cards_sound_apart, testing::Values(1500ms, 1000ms),
                         [](const auto& spacing) {
                             return std::to_string(spacing.param.count()) + "ms";
                         });

}  // namespace
