// Copies that other programs make with xclip, as a person meets them in the
// strip: markup without a plain text, and a picture far larger than a
// screenshot, copied while the strip is used.

#include <gtest/gtest.h>  // before Xlib, whose macros clash with it

#include <glib.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "journey.hpp"
#include "large_png.hpp"

namespace {

using namespace std::chrono_literals;
using olix::desktop_test::find_text;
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

// Copies that come just before the press that hides the strip, when their
// sound starts as the strip goes: each is stored, and the strip keeps coming
// up. (The web view froze for good when such a sound, stopped by the hiding,
// was let go while its player still started.)
TEST(journey_copies, CopiesJustAsTheStripGoesAwayLeaveItAnswering) {
    Journey olix;
    NEEDS_DESKTOP(olix);
    for (int round = 0; round < 30; ++round) {
        ASSERT_TRUE(olix.show()) << "round " << round << "\n" << olix.output();
        const std::string text = "copied as the strip goes " + std::to_string(round);
        ASSERT_TRUE(olix::desktop_test::copy(text, "UTF8_STRING", olix.display()));
        std::this_thread::sleep_for(std::chrono::milliseconds(2 * (round % 15)));
        olix.probe().chord({"Control_L", "Shift_L", "v"});
        ASSERT_TRUE(olix.wait_hidden());
        EXPECT_TRUE(wait_until([&] { return find_text(olix.db(), text).has_value(); }, 10s))
            << text << " was not stored";
    }
}

// How many different colours lie across the middle of card `card`: a
// picture of noise shows many, an empty body one.
std::size_t colours_across(Journey& olix, int card) {
    const auto [x, y] = olix.card_centre(card);
    std::set<unsigned long> seen;
    for (int dx = -90; dx <= 90; dx += 30) {
        seen.insert(olix.probe().colour_at({x + dx, y}));
    }
    return seen.size();
}

// One number of the history file: a pragma's, or a query's first cell.
long long number_of(const std::filesystem::path& db, const std::string& query) {
    sqlite3* raw = nullptr;
    if (sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(raw);
        return -1;
    }
    const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> owned(raw, &sqlite3_close);
    sqlite3_busy_timeout(raw, 5000);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(raw, query.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        return -1;
    }
    const long long value =
        sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
    sqlite3_finalize(statement);
    return value;
}

// The clipboard's image/png as another program reads it.
std::string pasted_png(Journey& olix) {
    const auto file = olix.home() / "pasted.png";
    std::filesystem::remove(file);
    if (!olix.run(
            {"sh", "-c", "xclip -selection clipboard -t image/png -o > '" + file.string() + "'"})) {
        return {};
    }
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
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
        ASSERT_TRUE(wait_until([&] { return olix.visible(); }, 20s)) << "show " << show << "\n"
                                                                     << olix.output();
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
        ASSERT_TRUE(wait_until([&] { return olix.visible(); }, 20s)) << olix.output();
        EXPECT_LT(std::chrono::steady_clock::now() - pressed, 3000ms) << "show " << show;
        std::this_thread::sleep_for(300ms);
        olix.probe().chord({"Control_L", "Shift_L", "v"});
        ASSERT_TRUE(olix.wait_hidden());
    }
    // The picture comes onto its card, scaled down: noise, unlike an empty body.
    ASSERT_TRUE(olix.show()) << olix.output();
    EXPECT_TRUE(wait_until([&] { return colours_across(olix, 1) >= 6; }, 60s))
        << "the picture's card shows " << colours_across(olix, 1) << " colours across\n"
        << olix.output();
}

// A camera's picture is stored as it came, within seconds and without room
// left over in the file; its card keeps its small copy with the entry and
// pastes the very bytes that were copied. After a restart the card shows the
// kept copy.
TEST(journey_copies, ALargePictureIsKeptAsItCameWithItsCardsCopyAndPastedBack) {
    Journey olix;
    NEEDS_DESKTOP(olix);
    const auto picture = large_picture(olix.home());
    ASSERT_FALSE(picture.empty());
    std::ifstream in(picture, std::ios::binary);
    const std::string png{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};

    const auto copied = std::chrono::steady_clock::now();
    ASSERT_TRUE(
        olix.run({"xclip", "-selection", "clipboard", "-t", "image/png", "-i", picture.string()}));
    ASSERT_TRUE(wait_until([&] { return row_of_type(olix, "I").has_value(); }, 60s))
        << olix.output();
    EXPECT_LT(std::chrono::steady_clock::now() - copied, 15s);
    const Row row = *row_of_type(olix, "I");
    gsize size = 0;
    const std::unique_ptr<guchar, decltype(&g_free)> stored(
        g_base64_decode(row.addition.c_str(), &size), &g_free);
    EXPECT_TRUE(std::string_view(reinterpret_cast<const char*>(stored.get()), size) == png)
        << "the stored picture is not the copied PNG";

    ASSERT_TRUE(olix.show()) << olix.output();
    EXPECT_TRUE(wait_until([&] { return colours_across(olix, 0) >= 6; }, 30s)) << olix.output();
    // Taking it in left no staged copy behind as free pages.
    const long long page = number_of(olix.db(), "PRAGMA page_size");
    const long long free_pages = number_of(olix.db(), "PRAGMA freelist_count");
    EXPECT_LT(free_pages * page, static_cast<long long>(row.addition.size() / 10))
        << free_pages << " free pages of " << page << " bytes";
    EXPECT_EQ(number_of(olix.db(),
                        "SELECT count(*) FROM olix_thumb WHERE id = " + std::to_string(row.id)),
              1);

    // Chosen after another copy, it is put back on the clipboard byte for byte.
    ASSERT_TRUE(olix.keys({"ctrl+shift+v"}));
    ASSERT_TRUE(olix.wait_hidden());
    ASSERT_TRUE(olix.copy("after the picture")) << olix.output();
    ASSERT_TRUE(olix.show()) << olix.output();
    ASSERT_TRUE(olix.keys({"Right", "Return"}));
    EXPECT_TRUE(wait_until([&] { return pasted_png(olix) == png; }, 30s))
        << "the clipboard does not hold the copied picture\n"
        << olix.output();

    ASSERT_TRUE(olix.restart()) << olix.output();
    ASSERT_TRUE(olix.show()) << olix.output();
    const auto shown = std::chrono::steady_clock::now();
    EXPECT_TRUE(wait_until(
        [&] { return colours_across(olix, 0) >= 6 || colours_across(olix, 1) >= 6; }, 30s))
        << olix.output();
    EXPECT_LT(std::chrono::steady_clock::now() - shown, 10s);
}

}  // namespace
