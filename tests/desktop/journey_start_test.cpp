// Olix started as a person starts it: from wherever it was built or
// installed, on a desktop with a system tray.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "journey.hpp"
#include "tray_display.hpp"

namespace {

using olix::desktop_test::Journey;
using olix::desktop_test::TrayDisplay;
using olix::testing_support::wait_for;
using olix::testing_support::wait_until;

unsigned mode_of(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST(journey, FromAFolderOfItsOwnItShowsItsTrayTakesCopiesAndAnswersTheShortcut) {
    START_TRAY_DESKTOP(desktop);

    Journey olix(desktop->display());
    ASSERT_TRUE(olix.ready()) << olix.problem();
    EXPECT_TRUE(wait_for<Window>([&] { return olix.probe().tray_icon(); })) << "no tray icon\n"
                                                                            << olix.output();
    ASSERT_TRUE(olix.copy("a copy from another program")) << olix.output();
    EXPECT_TRUE(olix.show()) << "the strip is at "
                             << olix.probe().origin(olix.strip()).value_or(std::pair{-1, -1}).second
                             << ", not " << olix.shown_y()
                             << "; has the keyboard: " << olix.probe().has_focus(olix.strip())
                             << "\n"
                             << olix.output();
    EXPECT_EQ(olix.output().find("start-up"), std::string::npos) << olix.output();
    // A memory setting the engine refuses says so only as a critical warning;
    // so does GTK when it is asked for what it cannot do.
    EXPECT_EQ(olix.output().find("webkit_memory_pressure_settings"), std::string::npos)
        << olix.output();
    EXPECT_EQ(olix.output().find("-CRITICAL"), std::string::npos) << olix.output();

    // What it made in its fresh home only the user may enter: the data and
    // model folders, the log folder, and the folders the web view keeps its
    // data and caches in.
    const auto data = olix.home() / "data" / "app.olix.desktop";
    const auto state = olix.home() / "state" / "app.olix.desktop";
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(data / "models"); }));
    for (const auto& made : {data, data / "models", data / "webview", state, state / "logs",
                             olix.home() / "cache" / "app.olix.desktop"}) {
        EXPECT_EQ(mode_of(made), 0700U) << made;
    }
}

// Without a network the model files cannot be fetched: that is a warning for
// each, saying what to do, and no error; nothing is said to have loaded.
TEST(journey, AStartWithoutTheModelsWarnsOnceAFileAndLogsNoError) {
    Journey olix;  // its models come from a closed port
    ASSERT_TRUE(olix.ready()) << olix.problem();
    // The runtime library is the last file the preparation asks for.
    const auto log = [&] { return olix.output(); };
    ASSERT_TRUE(wait_until([&] {
        return log().find("\u2717 libonnxruntime.so.1: ") != std::string::npos;
    })) << log();
    ASSERT_TRUE(olix.show()) << log();

    const std::string text = log();
    std::size_t warnings = 0;
    for (std::size_t at = text.find("[WARN]   \u2717 "); at != std::string::npos;
         at = text.find("[WARN]   \u2717 ", at + 1)) {
        ++warnings;
    }
    EXPECT_EQ(warnings, 6u) << text;
    EXPECT_EQ(text.find("[ERROR]"), std::string::npos) << text;
    EXPECT_EQ(text.find("] Loaded "), std::string::npos) << text;
    EXPECT_EQ(text.find("Failed to load"), std::string::npos) << text;
    EXPECT_EQ(text.find("-CRITICAL"), std::string::npos) << text;
}

}  // namespace
