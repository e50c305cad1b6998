// Copies made while another program holds the history's write lock, and Olix
// ending before the lock lets go: at the session's end (SIGTERM) and when the
// X server goes away. None is lost: the next start stores them, in order.

#include <gtest/gtest.h>  // before Xlib, whose macros clash with it

#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "child.hpp"
#include "journey.hpp"
#include "olix_history.hpp"
#include "olix_process.hpp"
#include "test_support.hpp"
#include "tray_display.hpp"

namespace {

using namespace std::chrono_literals;
using olix::desktop_test::Journey;
using olix::desktop_test::Row;
using olix::desktop_test::TrayDisplay;
using olix::testing_support::Child;
using olix::testing_support::wait_until;

// A 1×1 PNG, as the history keeps a picture: its base64.
constexpr const char* picture_base64 =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJg"
    "gg==";

std::string read_all(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::filesystem::path waiting_file(Journey& olix) {
    return olix.db().parent_path() / "waiting-copies";
}

// Another program in the middle of a write: it holds olix.db's write lock
// until the test lets it go.
class WriteLock {
public:
    explicit WriteLock(const std::filesystem::path& db)
        : release_(db.parent_path() / "release-lock"),
          output_(db.parent_path() / "lock.out"),
          holder_({{"/usr/bin/python3", "-c",
                    "import os, sqlite3, sys, time\n"
                    "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                    "c.execute('BEGIN IMMEDIATE')\n"
                    "print('held', flush=True)\n"
                    "while not os.path.exists(sys.argv[2]): time.sleep(0.05)\n",
                    db.string(), release_.string()},
                   {},
                   {},
                   output_,
                   output_}) {}
    ~WriteLock() { release(); }

    bool held() {
        return wait_until([&] { return read_all(output_).starts_with("held"); });
    }
    void release() {
        std::ofstream(release_) << "";
        (void)wait_until([&] { return !holder_.running(); });
    }

private:
    std::filesystem::path release_;
    std::filesystem::path output_;
    Child holder_;
};

// Each copy is taken by Olix before the next; all of them wait in the file.
void copy_while_locked(Journey& olix, const std::vector<std::string>& texts) {
    for (const std::string& text : texts) {
        ASSERT_TRUE(olix::desktop_test::copy(text, "UTF8_STRING", olix.display())) << text;
    }
    ASSERT_TRUE(wait_until(
        [&] {
            const std::string waiting = read_all(waiting_file(olix));
            return std::ranges::all_of(
                texts, [&](const std::string& text) { return waiting.contains(text); });
        },
        30s))
        << read_all(waiting_file(olix)) << olix.output();
}

std::vector<std::string> texts_after(Journey& olix, const std::string& first) {
    std::vector<std::string> texts;
    bool after = false;
    for (const Row& row : olix.rows()) {
        if (after) {
            texts.push_back(row.type == "I" ? "picture" : row.text);
        }
        after = after || row.text == first;
    }
    return texts;
}

TEST(journey_carry, CopiesWaitingForTheLockAreCarriedOverAQuitAndStoredFirstInOrder) {
    Journey olix;
    NEEDS_DESKTOP(olix);
    ASSERT_TRUE(olix.copy("before the lock"));
    const std::vector<std::string> texts = {"held one", "held two", "held three", "held four"};
    {
        WriteLock lock(olix.db());
        ASSERT_TRUE(lock.held());
        copy_while_locked(olix, {texts[0], texts[1]});
        // A picture waits with its bytes, not as the snapshot this run keeps.
        const auto png = olix.home() / "small.png";
        {
            gsize size = 0;
            guchar* bytes = g_base64_decode(picture_base64, &size);
            std::ofstream(png, std::ios::binary)
                .write(reinterpret_cast<char*>(bytes), static_cast<std::streamsize>(size));
            g_free(bytes);
        }
        ASSERT_TRUE(
            olix.run({"xclip", "-selection", "clipboard", "-t", "image/png", "-i", png.string()}));
        ASSERT_TRUE(
            wait_until([&] { return read_all(waiting_file(olix)).contains(picture_base64); }, 30s))
            << olix.output();
        copy_while_locked(olix, {texts[2], texts[3]});

        struct stat facts {};
        ASSERT_EQ(::lstat(waiting_file(olix).c_str(), &facts), 0);
        EXPECT_EQ(facts.st_mode & 0777, 0600u);

        // The session ends; the lock outlasts Olix.
        const auto ending = std::chrono::steady_clock::now();
        olix.olix().signal(SIGTERM);
        ASSERT_TRUE(wait_until([&] { return olix.olix().exit_code().has_value(); }, 10s));
        EXPECT_LT(std::chrono::steady_clock::now() - ending, 5s);
        EXPECT_EQ(olix.olix().exit_code(), 0);
    }
    const std::string log = read_all(olix.log());
    EXPECT_TRUE(log.contains("Stopping on SIGTERM")) << log;
    EXPECT_TRUE(log.contains("5 copies that waited for olix.db are carried over to the next start"))
        << log;
    EXPECT_TRUE(texts_after(olix, "before the lock").empty());

    ASSERT_TRUE(olix.restart());
    const std::vector<std::string> expected = {texts[0], texts[1], "picture", texts[2], texts[3]};
    ASSERT_TRUE(wait_until([&] { return texts_after(olix, "before the lock").size() >= 5; }, 20s))
        << olix.output();
    EXPECT_EQ(texts_after(olix, "before the lock"), expected);
    for (const Row& row : olix.rows()) {
        if (row.type == "I") {
            EXPECT_EQ(row.addition, picture_base64);
        }
    }
    EXPECT_TRUE(
        read_all(olix.log())
            .contains("5 copies that waited for olix.db are carried over from the last run"));
    EXPECT_TRUE(wait_until([&] { return !std::filesystem::exists(waiting_file(olix)); }));
}

// Without a journey: the test's own connection to the X server would end the
// test with it.
TEST(journey_carry, TheDisplayGoingAwayIsToldAndTheWaitingCopiesAreCarriedOver) {
    START_TRAY_DESKTOP(desktop);
    const std::string& display = desktop->display();
    olix::testing_support::TempHome home;
    const auto db = home.data_dir() / "olix.db";
    const auto log = home.path() / "state" / "app.olix.desktop" / "logs" / "Olix.log";
    olix::testing_support::OlixProcess olix(display, home.path() / "olix.out");
    ASSERT_TRUE(olix.running()) << olix.problem();
    // Until the page watches the clipboard a copy may be read and not stored.
    bool up = false;
    for (int attempt = 0; attempt < 20 && !up; ++attempt) {
        (void)olix::desktop_test::copy("before the lock", "UTF8_STRING", display);
        up = wait_until(
            [&] { return olix::desktop_test::find_text(db, "before the lock").has_value(); }, 3s);
    }
    ASSERT_TRUE(up) << olix.output();
    // The tries made before it are stored too, as repeats, before the lock.
    std::this_thread::sleep_for(2s);
    WriteLock lock(db);
    ASSERT_TRUE(lock.held());
    const std::vector<std::string> texts = {"left one", "left two", "left three"};
    for (const std::string& text : texts) {
        ASSERT_TRUE(olix::desktop_test::copy(text, "UTF8_STRING", display)) << text;
    }
    const auto waiting = db.parent_path() / "waiting-copies";
    ASSERT_TRUE(wait_until([&] { return read_all(waiting).contains(texts.back()); }, 30s))
        << olix.output();

    desktop->end_server();
    ASSERT_TRUE(wait_until([&] { return olix.exit_code().has_value(); }, 10s));
    EXPECT_EQ(olix.exit_code(), 0);
    const std::string logged = read_all(log);
    EXPECT_TRUE(logged.contains("Stopping: the display went away")) << logged << olix.output();
    EXPECT_TRUE(
        logged.contains("3 copies that waited for olix.db are carried over to the next start"))
        << logged;
    // What the next start stores, in the order the copies were made.
    const std::string left = read_all(waiting);
    const auto one = left.find(texts[0]);
    const auto two = left.find(texts[1]);
    const auto three = left.find(texts[2]);
    ASSERT_NE(one, std::string::npos) << left;
    EXPECT_LT(one, two);
    EXPECT_LT(two, three);
}

}  // namespace
