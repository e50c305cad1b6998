// Olix as a packager leaves it: `cmake --install` under a fresh prefix, then
// the installed program started from a home that holds nothing of the build.

#include <glib.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "journey.hpp"

namespace {

namespace fs = std::filesystem;
using olix::desktop_test::Journey;

class Prefix {
public:
    Prefix() {
        std::string pattern = (fs::temp_directory_path() / "olix-prefix-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~Prefix() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    Prefix(const Prefix&) = delete;
    Prefix& operator=(const Prefix&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Empty when the install went well, else what it said.
std::string install(const fs::path& prefix) {
    const char* argv[] = {CMAKE_COMMAND, "--install",    OLIX_BUILD_DIR,
                          "--prefix",    prefix.c_str(), nullptr};
    gchar* out = nullptr;
    gint status = 0;
    GError* error = nullptr;
    std::string problem;
    if (!g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_STDERR_TO_DEV_NULL,
                      nullptr, nullptr, &out, nullptr, &status, &error)) {
        problem = error->message;
        g_error_free(error);
    } else if (!g_spawn_check_wait_status(status, nullptr)) {
        problem = std::string("cmake --install failed:\n") + out;
    }
    g_free(out);
    return problem;
}

std::string read(const fs::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(journey, InstalledUnderAPrefixItStartsTakesCopiesAndAnswersTheShortcut) {
    if (std::getenv("DISPLAY") == nullptr) {
        GTEST_SKIP() << "needs an X server (scripts/with-display.sh)";
    }
    const Prefix prefix;
    ASSERT_EQ(install(prefix.path()), "");
    const fs::path& p = prefix.path();
    EXPECT_TRUE(fs::is_regular_file(p / "lib/olix/libonnxruntime.so.1"));
    EXPECT_TRUE(fs::is_regular_file(p / "share/olix/silero_vad.onnx"));
    const std::string entry = read(p / "share/applications/app.olix.desktop.desktop");
    EXPECT_NE(entry.find("\nExec=" + (p / "bin/olix").string() + "\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nIcon=app.olix.desktop\n"), std::string::npos) << entry;
    EXPECT_TRUE(fs::is_regular_file(p / "share/icons/hicolor/128x128/apps/app.olix.desktop.png"));

    Journey olix("", p / "bin/olix");
    ASSERT_TRUE(olix.ready()) << olix.problem();
    ASSERT_TRUE(olix.copy("a copy for the installed program")) << olix.output();
    EXPECT_TRUE(olix.show()) << olix.output();
}

}  // namespace
