// Pictures that other programs copy to take Olix down: a PNG of a few hundred
// bytes that claims billions of pixels, and drawings that claim a size no
// screen has. Olix's memory is watched from outside and the process killed
// past a bound, so that a program that swells cannot take the machine along.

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
#include <string>
#include <thread>

#include "child.hpp"
#include "journey.hpp"
#include "large_png.hpp"
#include "memory_watch.hpp"
#include "window_pinger.hpp"

namespace {

using namespace std::chrono_literals;
using olix::desktop_test::find_text;
using olix::desktop_test::Journey;
using olix::desktop_test::Row;
using olix::desktop_test::WindowPinger;
using olix::testing_support::Child;
using olix::testing_support::MemoryWatch;
using olix::testing_support::wait_until;

// Far above what Olix needs, far below what the pictures claim.
constexpr std::uint64_t kill_past = std::uint64_t{1536} << 20;
// A decode is bounded at 256 MiB; anything near the claimed sizes is gigabytes.
constexpr std::uint64_t most_growth = std::uint64_t{400} << 20;

std::uint64_t mb(std::uint64_t bytes) {
    return bytes >> 20;
}

std::filesystem::path written(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary);
    out << bytes;
    return out ? file : std::filesystem::path();
}

std::string read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t found = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++found;
    }
    return found;
}

std::optional<Row> row_of_type(Journey& olix, const std::string& type) {
    for (Row& row : olix.rows()) {
        if (row.type == type) {
            return row;
        }
    }
    return std::nullopt;
}

std::string unbase64(const std::string& text) {
    gsize size = 0;
    const std::unique_ptr<guchar, decltype(&g_free)> bytes(g_base64_decode(text.c_str(), &size),
                                                           &g_free);
    return {reinterpret_cast<const char*>(bytes.get()), size};
}

// The small copy kept for entry `id`'s card: none before one is kept.
std::optional<std::string> kept_copy(const std::filesystem::path& db, std::int64_t id) {
    sqlite3* raw = nullptr;
    if (sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(raw);
        return std::nullopt;
    }
    const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> owned(raw, &sqlite3_close);
    sqlite3_busy_timeout(raw, 5000);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(raw, "SELECT image FROM olix_thumb WHERE id = ?", -1, &statement,
                           nullptr) != SQLITE_OK) {
        return std::nullopt;
    }
    sqlite3_bind_int64(statement, 1, id);
    std::optional<std::string> image;
    if (sqlite3_step(statement) == SQLITE_ROW) {
        const auto* text = sqlite3_column_text(statement, 0);
        image = text ? reinterpret_cast<const char*>(text) : "";
    }
    sqlite3_finalize(statement);
    return image;
}

std::string svg(int width, int height) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
           "\" height=\"" + std::to_string(height) +
           "\"><rect width=\"100%\" height=\"100%\" fill=\"red\"/></svg>";
}

// 778 bytes whose header says 60000×60000, copied as a PNG: kept as they
// came, its card says it is too large, Olix stays small, and the card's empty
// copy, kept with the entry, spares the next start the attempt.
TEST(journey_pictures, APngThatClaimsBillionsOfPixelsIsKeptAndNeverDecoded) {
    Journey olix;
    NEEDS_DESKTOP(olix);
    const std::string bomb = olix::desktop_test::png_claiming(60000, 60000, 4);
    ASSERT_LT(bomb.size(), 1000u);
    const auto file = written(olix.home() / "bomb.png", bomb);
    ASSERT_FALSE(file.empty());
    const std::string refusal = "A picture of 60000×60000 pixels is too large to show on its card";
    auto memory = std::make_unique<MemoryWatch>(olix.olix().pid(), kill_past);

    ASSERT_TRUE(olix.run({"xclip", "-selection", "clipboard", "-t", "image/png", "-i", file}));
    ASSERT_TRUE(wait_until([&] { return row_of_type(olix, "I").has_value(); }, 30s))
        << olix.output();
    const Row row = *row_of_type(olix, "I");
    EXPECT_TRUE(unbase64(row.addition) == bomb) << "the stored picture is not the copied PNG";
    ASSERT_TRUE(olix.show()) << olix.output();
    EXPECT_TRUE(wait_until([&] { return kept_copy(olix.db(), row.id) == ""; }, 30s))
        << "no empty copy kept for the card\n"
        << olix.output();
    EXPECT_TRUE(wait_until([&] { return count_of(read_file(olix.log()), refusal) == 1; }, 10s))
        << read_file(olix.log());
    EXPECT_FALSE(memory->killed()) << "Olix grew past " << mb(kill_past) << " MB";
    EXPECT_LT(memory->growth(), most_growth) << "Olix grew by " << mb(memory->growth()) << " MB";
    ASSERT_TRUE(olix.olix().running()) << olix.output();
    memory.reset();

    // A later start shows the card from the kept mark: nothing decoded, nothing logged.
    ASSERT_TRUE(olix.restart()) << olix.output();
    memory = std::make_unique<MemoryWatch>(olix.olix().pid(), kill_past);
    ASSERT_TRUE(olix.show()) << olix.output();
    EXPECT_FALSE(wait_until([&] { return count_of(read_file(olix.log()), refusal) > 1; }, 8s))
        << "the picture was tried again\n"
        << read_file(olix.log());
    EXPECT_EQ(kept_copy(olix.db(), row.id), "");
    EXPECT_FALSE(memory->killed());
    EXPECT_TRUE(olix.olix().running()) << olix.output();
}

// Drawings that claim 20000² and 32000² pixels, offered as SVG with no PNG
// beside them: refused with a word in the log while the main loop goes on
// answering, the text that came with one stored, and a copy made just after
// the other stored at once.
TEST(journey_pictures, AHugeDrawingIsRefusedWhileOlixAnswersAndTakesTheCopiesAround) {
    Journey olix;
    NEEDS_DESKTOP(olix);
    MemoryWatch memory(olix.olix().pid(), kill_past);
    WindowPinger pinger(olix.display(), olix.strip());
    ASSERT_TRUE(wait_until([&] { return pinger.answered(); }, 10s)) << "the strip answers no ping";
    const auto from = std::chrono::steady_clock::now();

    // A drawing program's copy: a few words and the drawing.
    Child owner(olix.display(), {CLIPBOARD_OWNER, "UTF8_STRING=words with a drawing",
                                 "image/svg+xml=" + svg(20000, 20000)});
    ASSERT_EQ(owner.next_line(), "owned");
    // (A held main loop takes them in only after the drawing, if at all.)
    EXPECT_TRUE(
        wait_until([&] { return find_text(olix.db(), "words with a drawing").has_value(); }, 20s))
        << olix.output();
    if (const auto words = find_text(olix.db(), "words with a drawing")) {
        EXPECT_EQ(words->type, "T");
    }
    EXPECT_TRUE(wait_until(
        [&] {
            return read_file(olix.log())
                       .find(
                           "A copied picture (image/svg+xml) was not taken "
                           "in: it is too large: 20000×20000 pixels") != std::string::npos;
        },
        10s))
        << read_file(olix.log());

    // A drawing alone, and a text copied 0.3 s after it.
    const auto drawing = written(olix.home() / "drawing.svg", svg(32000, 32000));
    ASSERT_TRUE(
        olix.run({"xclip", "-selection", "clipboard", "-t", "image/svg+xml", "-i", drawing}));
    std::this_thread::sleep_for(300ms);
    const auto copied = std::chrono::steady_clock::now();
    EXPECT_TRUE(olix.copy("copied after the drawing")) << olix.output();
    EXPECT_LT(std::chrono::steady_clock::now() - copied, 5s);

    EXPECT_FALSE(row_of_type(olix, "I").has_value());
    EXPECT_LT(pinger.longest_ms_since(from), 2000) << "the main loop was held (ms)";
    EXPECT_FALSE(memory.killed()) << "Olix grew past " << mb(kill_past) << " MB";
    EXPECT_LT(memory.growth(), most_growth) << "Olix grew by " << mb(memory.growth()) << " MB";
    EXPECT_TRUE(olix.olix().running()) << olix.output();
}

}  // namespace
