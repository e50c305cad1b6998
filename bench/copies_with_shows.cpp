// Copies back to back while the strip is shown and put away: N distinct texts
// written with xclip at 20 a second, and the window shortcut pressed every
// 2 s to show the strip, then again 1 s later to put it away. Prints how many
// copies the history holds, how many are missing, and how many the log says
// were missed (a change replaced before it could be read).
//
//   scripts/with-display.sh build/bench/bench_copies_with_shows [copies] [program]
//   (default 400 copies, with the program built beside it)

#include <glib.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "fresh_profile.hpp"
#include "olix_history.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

bool xclip(const std::string& text) {
    return olix::desktop_test::run_with_input({"xclip", "-selection", "clipboard"}, text);
}

bool shortcut() {
    return olix::desktop_test::run_program({"xdotool", "key", "ctrl+shift+v"});
}

std::set<std::string> stored_texts(const std::filesystem::path& db) {
    std::set<std::string> texts;
    for (const auto& row : olix::desktop_test::history(db)) {
        texts.insert(row.text);
    }
    return texts;
}

std::string read_file(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

int main(int argc, char** argv) {
    const int copies = argc > 1 ? std::max(1, std::atoi(argv[1])) : 400;
    if (std::getenv("DISPLAY") == nullptr) {
        std::fprintf(stderr, "needs an X server: scripts/with-display.sh %s\n", argv[0]);
        return 2;
    }
    const std::filesystem::path home = olix::bench::make_temp_home();
    const std::filesystem::path data = olix::bench::make_data_dir(home);
    std::filesystem::create_directories(home / "config" / "app.olix.desktop");
    std::ofstream(home / "config" / "app.olix.desktop" / "updater.json")
        << R"({"endpoint": "https://127.0.0.1:9/Olix.json"})";
    const auto log = home / "state" / "app.olix.desktop" / "logs" / "Olix.log";

    const GPid olix =
        ::olix::bench::start_quietly_in_profile(argc > 2 ? argv[2] : OLIX_BINARY, home);
    if (olix == 0) {
        std::fprintf(stderr, "olix did not start\n");
        return 1;
    }
    const auto db = data / "olix.db";
    bool up = false;
    for (int attempt = 0; attempt < 60 && !up; ++attempt) {
        xclip("bench warm-up");
        for (int poll = 0; poll < 20 && !up; ++poll) {
            std::this_thread::sleep_for(50ms);
            up = stored_texts(db).contains("bench warm-up");
        }
    }
    if (!up) {
        std::fprintf(stderr, "olix never stored a copy\n");
    } else {
        // Let the first capture's one-time costs pass, and the shortcut be bound.
        std::this_thread::sleep_for(3s);
        std::thread shows([&] {
            const auto end = Clock::now() + std::chrono::milliseconds(50 * copies);
            for (auto next = Clock::now() + 1s; next < end; next += 2s) {
                std::this_thread::sleep_until(next);
                shortcut();
                std::this_thread::sleep_until(next + 1s);
                shortcut();
            }
        });
        auto next = Clock::now();
        for (int i = 0; i < copies; ++i) {
            std::this_thread::sleep_until(next);
            next += 50ms;
            xclip("bench stream copy " + std::to_string(i));
        }
        shows.join();
        std::this_thread::sleep_for(3s);
        const auto stored = stored_texts(db);
        int missing = 0;
        for (int i = 0; i < copies; ++i) {
            missing += stored.contains("bench stream copy " + std::to_string(i)) ? 0 : 1;
        }
        long logged = 0;
        const std::string lines = read_file(log);
        const std::regex missed(R"(Missed (\d+) clipboard change)");
        for (auto at = std::sregex_iterator(lines.begin(), lines.end(), missed);
             at != std::sregex_iterator(); ++at) {
            logged += std::stol((*at)[1]);
        }
        std::printf(
            "%d copies at 20/s, the strip shown every 2 s: %d missing, %ld logged as missed\n",
            copies, missing, logged);
        std::printf("goal: none missing\n");
    }
    ::kill(olix, SIGTERM);
    ::waitpid(olix, nullptr, 0);
    std::filesystem::remove_all(home);
    return 0;
}
