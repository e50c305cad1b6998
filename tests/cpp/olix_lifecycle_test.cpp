// The real headless olix as a service manager or a terminal treats it: its
// log file holds what it logged however it ends, a stop signal ends it in
// order, and what it creates in a fresh home only the user may enter.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "http_client.hpp"
#include "olix_process.hpp"
#include "test_support.hpp"
#include "wait.hpp"

namespace olix {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

unsigned mode_of(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

std::filesystem::path log_file(const TempHome& home) {
    return home.path() / "state" / "app.olix.desktop" / "logs" / "Olix.log";
}

// Start-up logs the model preparation; the models come from a closed port.
bool started_logging(const TempHome& home) {
    return read_file(log_file(home)).find("Downloading ") != std::string::npos;
}

TEST(olix_lifecycle, EachStopSignalEndsItInOrderWithItsLogComplete) {
    for (const auto& [number, name] :
         {std::pair{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}}) {
        const TempHome home;
        HeadlessOlix olix;
        ASSERT_NE(olix.endpoint().port, 0) << olix.endpoint().first_line;
        ASSERT_TRUE(wait_until([&] { return started_logging(home); }))
            << name << ": " << read_file(log_file(home));

        olix.signal(number);
        const auto status = olix.ended();
        ASSERT_TRUE(status) << name << " did not end it";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
            << name << ": wait status " << *status;
        const std::string logged = read_file(log_file(home));
        EXPECT_THAT(logged, testing::HasSubstr("][olix_lib::audio][INFO] Downloading ")) << name;
        EXPECT_THAT(logged,
                    testing::HasSubstr(std::string("][olix_lib][INFO] Stopping on ") + name + "\n"))
            << name;
    }
}

TEST(olix_lifecycle, ARecordWrittenJustBeforeAKillIsInTheFile) {
    const TempHome home;
    HeadlessOlix olix;
    ASSERT_NE(olix.endpoint().port, 0) << olix.endpoint().first_line;
    const Reply logged = call(olix.endpoint(), "plugin:log|log",
                              R"({"level": 3, "message": "the last words before the kill"})");
    ASSERT_EQ(logged.body, R"({"ok":null})");

    olix.signal(SIGKILL);
    ASSERT_TRUE(olix.ended());
    EXPECT_THAT(read_file(log_file(home)),
                testing::HasSubstr("][webview][INFO] the last words before the kill\n"));
}

// links.json is read before the logger is installed; what is wrong with it
// reaches the log all the same, with the other start-up lines.
TEST(olix_lifecycle, ASettingsFileReadBeforeTheLoggerIsNamedInTheLog) {
    const TempHome home;
    const auto links = home.path() / "config" / "app.olix.desktop" / "links.json";
    std::ofstream(links) << R"({"metadata_base": "http://meta.example"})";
    HeadlessOlix olix;
    ASSERT_NE(olix.endpoint().port, 0) << olix.endpoint().first_line;
    const std::string line = "][olix_lib][WARN] ignoring " + links.string() +
                             ": `metadata_base` must be https; plain http only on this machine; "
                             "copied links are stored without metadata\n";
    EXPECT_TRUE(wait_until([&] {
        return read_file(log_file(home)).find(line) != std::string::npos;
    })) << read_file(log_file(home));
}

TEST(olix_lifecycle, WhatAFreshStartCreatesIsPrivateAndAnExistingFolderKeepsItsMode) {
    const TempHome home;
    // A shared data folder the user made before.
    ASSERT_EQ(::mkdir((home.path() / "data").c_str(), 0750), 0);
    ASSERT_EQ(::chmod((home.path() / "data").c_str(), 0750), 0);
    HeadlessOlix olix;
    ASSERT_NE(olix.endpoint().port, 0) << olix.endpoint().first_line;
    const Reply stored = call(olix.endpoint(), "execute", R"({"query": "SELECT 1"})");
    ASSERT_EQ(stored.body, R"({"ok":[["1"]]})");
    const auto models = home.data_dir() / "models";
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(models); }));

    EXPECT_EQ(mode_of(home.path() / "data"), 0750U);
    for (const auto& made :
         {home.data_dir(), models, home.path() / "state",
          home.path() / "state" / "app.olix.desktop", log_file(home).parent_path()}) {
        EXPECT_EQ(mode_of(made), 0700U) << made;
    }
}

// The user's own settings files as what no settings file should be: a FIFO
// that nobody writes, or a link to /dev/zero. Olix ignores them, says so,
// and starts, answers and stops as usual.
TEST(olix_lifecycle, ASettingsFileThatIsNoRegularFileIsIgnoredAndOlixRunsAsUsual) {
    const auto fifo = [](const std::filesystem::path& file) {
        std::filesystem::remove(file);
        ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    };
    const auto zeros = [](const std::filesystem::path& file) {
        std::filesystem::remove(file);
        std::filesystem::create_symlink("/dev/zero", file);
    };
    const struct {
        std::string file;
        void (*make)(const std::filesystem::path&);
        std::string what;
    } cases[] = {
        {"models.json", fifo, "a FIFO"},
        {"links.json", fifo, "a FIFO"},
        {"models.json", zeros, "a link to /dev/zero"},
        {"links.json", zeros, "a link to /dev/zero"},
    };
    for (const auto& [file, make, what] : cases) {
        SCOPED_TRACE(file + " as " + what);
        const TempHome home;
        const auto path = home.path() / "config" / "app.olix.desktop" / file;
        make(path);
        HeadlessOlix olix;
        ASSERT_NE(olix.endpoint().port, 0) << olix.endpoint().first_line;
        EXPECT_EQ(call(olix.endpoint(), "execute", R"({"query": "SELECT 1"})").body,
                  R"({"ok":[["1"]]})");
        const std::string ignored =
            "[WARN] ignoring " + path.string() + ": cannot read it: not a regular file";
        EXPECT_TRUE(wait_until([&] {
            return read_file(log_file(home)).find(ignored) != std::string::npos;
        })) << read_file(log_file(home));

        olix.signal(SIGTERM);
        const auto status = olix.ended();
        ASSERT_TRUE(status) << "SIGTERM did not end it";
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    }
}

}  // namespace
}  // namespace olix
