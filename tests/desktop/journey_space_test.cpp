// The history file as a person meets it after deleting a picture's card: the
// file gives the picture's space back, at once and for good.

#include <gtest/gtest.h>  // before Xlib, whose macros clash with it

#include <sqlite3.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "journey.hpp"
#include "large_png.hpp"

namespace {

using namespace std::chrono_literals;
using olix::desktop_test::Journey;
using olix::testing_support::wait_until;

// The file's pages, all and free, and their size, as another reader of it counts them.
struct Space {
    long long pages = -1;
    long long free = -1;
    long long page_size = 0;
};

Space space_of(const std::filesystem::path& db) {
    sqlite3* raw = nullptr;
    Space space;
    if (sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(raw);
        return space;
    }
    const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> owned(raw, &sqlite3_close);
    sqlite3_busy_timeout(raw, 5000);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(raw,
                           "SELECT page_count, freelist_count, page_size FROM pragma_page_count, "
                           "pragma_freelist_count, pragma_page_size",
                           -1, &statement, nullptr) != SQLITE_OK) {
        return space;
    }
    if (sqlite3_step(statement) == SQLITE_ROW) {
        space = {sqlite3_column_int64(statement, 0), sqlite3_column_int64(statement, 1),
                 sqlite3_column_int64(statement, 2)};
    }
    sqlite3_finalize(statement);
    return space;
}

std::size_t pictures_in(Journey& olix) {
    std::size_t count = 0;
    for (const auto& row : olix.rows()) {
        count += row.type == "I" ? 1 : 0;
    }
    return count;
}

// Three pictures of noise, 9 MB each as PNG, copied one after another; the
// newest card deleted with Backspace. Its pages go back to the system: none
// stays free in the file, which is smaller by about the picture's base64.
TEST(journey_space, ADeletedPicturesSpaceComesBack) {
    Journey olix;
    NEEDS_DESKTOP(olix);
    std::size_t base64_size = 0;
    for (int picture = 0; picture < 3; ++picture) {
        const auto file = olix.home() / ("picture" + std::to_string(picture) + ".png");
        const std::string png =
            olix::desktop_test::large_png(true, "picture " + std::to_string(picture), 1500, 1000);
        std::ofstream(file, std::ios::binary) << png;
        base64_size = (png.size() + 2) / 3 * 4;
        ASSERT_TRUE(
            olix.run({"xclip", "-selection", "clipboard", "-t", "image/png", "-i", file.string()}));
        ASSERT_TRUE(wait_until([&] { return pictures_in(olix) == picture + 1u; }, 60s))
            << olix.output();
    }
    const Space before = space_of(olix.db());
    // What the file holds, part of which may still wait in its journal.
    ASSERT_GT(before.page_size, 0);
    const auto size_before = static_cast<std::uintmax_t>(before.pages * before.page_size);
    const long long picture_pages = static_cast<long long>(base64_size) / before.page_size;
    ASSERT_GT(before.pages, 3 * picture_pages);

    ASSERT_TRUE(olix.show()) << olix.output();
    ASSERT_TRUE(olix.keys({"BackSpace"}));
    ASSERT_TRUE(wait_until([&] { return pictures_in(olix) == 2; }, 20s)) << olix.output();
    Space after;
    EXPECT_TRUE(wait_until(
        [&] {
            after = space_of(olix.db());
            return after.free == 0 && after.pages < before.pages - picture_pages * 9 / 10;
        },
        30s))
        << "pages " << before.pages << " -> " << after.pages << ", free " << after.free
        << "; a picture takes " << picture_pages << "\n"
        << olix.output();
    // The file is cut to its pages when the last connection to close writes
    // the log back; a reader of this test's own that is open at that moment
    // (on a busy machine, often) leaves that to the next statement. Putting
    // the strip away and showing it again sends one: the application names.
    ASSERT_TRUE(olix.keys({"Escape"}));
    ASSERT_TRUE(olix.wait_hidden());
    ASSERT_TRUE(olix.show()) << olix.output();
    EXPECT_TRUE(wait_until(
        [&] { return std::filesystem::file_size(olix.db()) < size_before - base64_size * 9 / 10; },
        30s))
        << std::filesystem::file_size(olix.db()) << " bytes, " << size_before << " before";
}

}  // namespace
