#pragma once
// Small helpers shared by the C++ tests.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace olix::testing_support {

// A fresh directory under the system's temporary folder, removed again at the
// end of the test. It also becomes HOME and the XDG base directories, so
// nothing a test starts writes into the real home.
class TempHome {
public:
    TempHome() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "olix-test-XXXXXX").string();
        dir_ = ::mkdtemp(pattern.data());
        ::setenv("HOME", dir_.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (dir_ / "state").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (dir_ / "cache").c_str(), 1);
        // A program started here fetches its models from a closed loopback
        // port: it fails at once and never leaves the machine.
        const auto config = dir_ / "config" / "app.olix.desktop";
        std::filesystem::create_directories(config);
        std::ofstream(config / "models.json") << R"({"base_url": "https://127.0.0.1:9/models"})";
    }
    ~TempHome() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::filesystem::path& path() const { return dir_; }
    std::filesystem::path data_dir() const { return dir_ / "data" / "app.olix.desktop"; }

private:
    std::filesystem::path dir_;
};

}  // namespace olix::testing_support
