// Copies that other programs make with xclip, as a person meets them in the
// strip: markup without a plain text, and a picture far larger than a
// screenshot, copied while the strip is used.

#include <gtest/gtest.h>  // before Xlib, whose macros clash with it

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "journey.hpp"
#include "large_png.hpp"

namespace {

using namespace std::chrono_literals;
using olix::desktop_test::Journey;
using olix::desktop_test::Row;
using olix::testing_support::wait_until;

unsigned red(unsigned long c) {
    return (c >> 16) & 0xff;
}
unsigned green(unsigned long c) {
    return (c >> 8) & 0xff;
}
unsigned blue(unsigned long c) {
    return c & 0xff;
}
// A card's header without a bookmark.
bool header_blue(unsigned long c) {
    return blue(c) > 0xd0 && red(c) < 0x50 && green(c) < 0x90;
}

std::pair<int, int> header_of(Journey& olix, int card) {
    const auto [x, y] = olix.card_centre(card);
    return {x - 114, y - 82};
}

std::optional<Row> row_of_type(Journey& olix, const std::string& type) {
    for (Row& row : olix.rows()) {
        if (row.type == type) {
            return row;
        }
    }
    return std::nullopt;
}

TEST(journey_copies, MarkupAloneGetsACardWithItsWordsThatTheSearchFinds) {
    Journey olix;
    NEEDS_DESKTOP(olix);
    const std::string html =
        "<html><head><title>x</title></head><body><p>Minutes of the <b>board</b></p>"
        "<ul><li>budget&nbsp;review</li></ul></body></html>";
    const std::string rtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Caf\\'e9 shipment\\par}";
    ASSERT_TRUE(olix::desktop_test::copy(html, "text/html", olix.display()));
    ASSERT_TRUE(wait_until([&] { return row_of_type(olix, "H").has_value(); }, 20s))
        << olix.output();
    ASSERT_TRUE(olix::desktop_test::copy(rtf, "text/rtf", olix.display()));
    ASSERT_TRUE(wait_until([&] { return row_of_type(olix, "R").has_value(); }, 20s))
        << olix.output();
    EXPECT_EQ(row_of_type(olix, "H")->text, "Minutes of the board\nbudget review");
    EXPECT_EQ(row_of_type(olix, "H")->addition, html);
    EXPECT_EQ(row_of_type(olix, "R")->text, "Caf\xC3\xA9 shipment");
    EXPECT_EQ(row_of_type(olix, "R")->addition, rtf);

    // Typed into the strip, each search leaves one card: the second one goes.
    ASSERT_TRUE(olix.show()) << olix.output();
    const auto second = header_of(olix, 1);
    ASSERT_TRUE(wait_until([&] { return header_blue(olix.probe().colour_at(second)); }, 10s));
    for (const std::string search : {"budget", "shipment"}) {
        ASSERT_TRUE(olix.type(search));
        EXPECT_TRUE(wait_until(
            [&] {
                return header_blue(olix.probe().colour_at(header_of(olix, 0))) &&
                       !header_blue(olix.probe().colour_at(second));
            },
            10s))
            << "the search for " << search << " did not find its one card";
        ASSERT_TRUE(olix.keys({"Escape"}));
        ASSERT_TRUE(wait_until([&] { return header_blue(olix.probe().colour_at(second)); }, 10s));
    }
}

// The camera's picture of noise, 72 MB as a PNG.
std::filesystem::path large_picture(const std::filesystem::path& folder) {
    const auto file = folder / "large.png";
    std::ofstream out(file, std::ios::binary);
    out << olix::desktop_test::large_png(true);
    return out ? file : std::filesystem::path();
}

// A camera's picture keeps the strip answering while it is taken in and
// after, and comes onto its card.
TEST(journey_copies, ALargePictureCopiedWhileTheStripIsUsedKeepsItAnswering) {
    Journey olix;
    NEEDS_DESKTOP(olix);
    const auto picture = large_picture(olix.home());
    ASSERT_FALSE(picture.empty());
    ASSERT_GT(std::filesystem::file_size(picture), 70'000'000u);
    ASSERT_TRUE(olix.show()) << olix.output();
    ASSERT_TRUE(olix.keys({"ctrl+shift+v"}));
    ASSERT_TRUE(olix.wait_hidden());

    // The picture is copied, and the strip is called for at once, and again
    // and again while the picture is taken in: each show comes up promptly.
    // (A frozen program took many seconds for each.)
    ASSERT_TRUE(
        olix.run({"xclip", "-selection", "clipboard", "-t", "image/png", "-i", picture.string()}));
    for (int show = 0; show < 4; ++show) {
        const auto pressed = std::chrono::steady_clock::now();
        olix.probe().chord({"Control_L", "Shift_L", "v"});
        ASSERT_TRUE(wait_until([&] { return olix.visible(); }, 20s)) << "show " << show;
        const auto took = std::chrono::steady_clock::now() - pressed;
        EXPECT_LT(took, 3000ms)
            << "show " << show << " took "
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
        std::this_thread::sleep_for(300ms);
        olix.probe().chord({"Control_L", "Shift_L", "v"});
        ASSERT_TRUE(olix.wait_hidden());
    }
    // It is stored whole, and a copy after it reaches the history as usual.
    ASSERT_TRUE(wait_until([&] { return row_of_type(olix, "I").has_value(); }, 120s))
        << olix.output();
    EXPECT_GT(row_of_type(olix, "I")->addition.size(), 96'000'000u);
    const auto copied = std::chrono::steady_clock::now();
    ASSERT_TRUE(olix.copy("after the picture")) << olix.output();
    EXPECT_LT(std::chrono::steady_clock::now() - copied, 5s);
    // Shown with the picture in the history, the strip still comes up promptly.
    for (int show = 0; show < 3; ++show) {
        const auto pressed = std::chrono::steady_clock::now();
        olix.probe().chord({"Control_L", "Shift_L", "v"});
        ASSERT_TRUE(wait_until([&] { return olix.visible(); }, 20s));
        EXPECT_LT(std::chrono::steady_clock::now() - pressed, 3000ms) << "show " << show;
        std::this_thread::sleep_for(300ms);
        olix.probe().chord({"Control_L", "Shift_L", "v"});
        ASSERT_TRUE(olix.wait_hidden());
    }
    // The picture comes onto its card, scaled down: noise, unlike an empty body.
    ASSERT_TRUE(olix.show()) << olix.output();
    const auto [x, y] = olix.card_centre(1);
    const auto colours_across = [&] {
        std::set<unsigned long> seen;
        for (int dx = -90; dx <= 90; dx += 30) {
            seen.insert(olix.probe().colour_at({x + dx, y}));
        }
        return seen.size();
    };
    EXPECT_TRUE(wait_until([&] { return colours_across() >= 6; }, 60s))
        << "the picture's card shows " << colours_across() << " colours across\n"
        << olix.output();
}

}  // namespace
