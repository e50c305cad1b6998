// A large picture's way through Olix on the desktop: copied with xclip until
// its row is stored, until its card shows it, chosen until the clipboard
// holds the same bytes again, and after a restart until its card shows it.
// Meanwhile the window is pinged (_NET_WM_PING, which GTK answers on its main
// loop) every 10 ms: the longest answer of each step is how long the main
// loop was held. Also prints the history file's free pages after the capture.
//
//   scripts/with-display.sh build/bench/bench_picture_way PICTURE.png [program]

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fresh_profile.hpp"
#include "olix_history.hpp"
#include "wait.hpp"
#include "window_pinger.hpp"
#include "x11_probe.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using olix::desktop_test::number_of;
using olix::testing_support::wait_until;

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

using Pinger = olix::desktop_test::WindowPinger;

struct Olix {
    GPid pid = 0;
    Window window = 0;
};

Olix start(const char* program, const std::filesystem::path& home,
           olix::desktop_test::X11Probe& probe) {
    Olix olix{olix::bench::start_quietly_in_profile(program, home), 0};
    wait_until(
        [&] {
            olix.window = probe.find("Olix", static_cast<unsigned long>(olix.pid)).value_or(0);
            return olix.window != 0;
        },
        30s);
    return olix;
}

void stop(Olix& olix) {
    ::kill(olix.pid, SIGTERM);
    ::waitpid(olix.pid, nullptr, 0);
}

std::size_t colours_across(olix::desktop_test::X11Probe& probe, int card) {
    const int bottom = probe.work_area_bottom().value_or(probe.screen_size().second);
    const int x = 24 + 252 * card + 120;
    const int y = bottom - 300 + 76 + 102;
    std::vector<unsigned long> seen;
    for (int dx = -90; dx <= 90; dx += 30) {
        const unsigned long colour = probe.colour_at({x + dx, y});
        if (std::find(seen.begin(), seen.end(), colour) == seen.end()) {
            seen.push_back(colour);
        }
    }
    return seen.size();
}

bool show(olix::desktop_test::X11Probe& probe, const Olix& olix) {
    for (int press = 0; press < 20 && !probe.viewable(olix.window); ++press) {
        probe.chord({"Control_L", "Shift_L", "v"});
        wait_until([&] { return probe.viewable(olix.window); }, 2s);
    }
    return probe.viewable(olix.window);
}

std::string read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void report(const char* step, bool done, Clock::time_point from, Clock::time_point to,
            Pinger& pinger) {
    char took[32] = "not done";
    if (done) {
        std::snprintf(took, sizeof took, "%.1f s", seconds(to - from));
    }
    std::printf("| %s | %s | %.0f |\n", step, took, pinger.longest_ms_since(from));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PICTURE.png [program]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path picture = argv[1];
    const char* program = argc > 2 ? argv[2] : OLIX_BINARY;
    const char* display = std::getenv("DISPLAY");
    olix::desktop_test::X11Probe probe(display ? display : "");
    if (!probe.connected()) {
        std::fprintf(stderr, "needs an X server\n");
        return 2;
    }
    const std::string png = read_file(picture);
    const auto home = olix::bench::make_temp_home();
    std::filesystem::create_directories(home / "config" / "app.olix.desktop");
    std::ofstream(home / "config" / "app.olix.desktop" / "updater.json")
        << R"({"endpoint": "https://127.0.0.1:9/Olix.json"})";
    const auto db = olix::bench::make_data_dir(home) / "olix.db";
    const auto run = [&](const std::string& command) {
        return olix::desktop_test::run_program({"sh", "-c", command}, display);
    };

    Olix olix = start(program, home, probe);
    if (olix.window == 0 ||
        !wait_until(
            [&] {
                olix::desktop_test::copy("Olix is up", "UTF8_STRING", display);
                return olix::desktop_test::find_text(db, "Olix is up").has_value();
            },
            60s)) {
        std::fprintf(stderr, "Olix did not come up\n");
        return 1;
    }
    std::this_thread::sleep_for(2s);
    auto pinger = std::make_unique<Pinger>(display, olix.window);
    std::printf("%s, %zu bytes\n\n| step | took | main loop held at most (ms) |\n|---|---|---|\n",
                picture.filename().c_str(), png.size());

    // Copied: until its row is stored, then until its card shows it.
    const auto copied = Clock::now();
    run("xclip -selection clipboard -t image/png -i '" + picture.string() + "'");
    bool done = wait_until(
        [&] { return number_of(db, "SELECT count(*) FROM olix WHERE type = 'I'") > 0; }, 180s);
    report("copy → row stored", done, copied, Clock::now(), *pinger);
    show(probe, olix);
    done = wait_until([&] { return colours_across(probe, 0) >= 6; }, 180s);
    report("copy → picture on its card", done, copied, Clock::now(), *pinger);
    std::this_thread::sleep_for(2s);
    const long long free_pages = number_of(db, "PRAGMA freelist_count");
    const long long pages = number_of(db, "PRAGMA page_count");

    // Chosen after another copy: until the clipboard holds the same bytes.
    probe.chord({"Control_L", "Shift_L", "v"});
    wait_until([&] { return !probe.viewable(olix.window); }, 10s);
    olix::desktop_test::copy("after the picture", "UTF8_STRING", display);
    wait_until([&] { return olix::desktop_test::find_text(db, "after the picture").has_value(); },
               30s);
    show(probe, olix);
    std::this_thread::sleep_for(1s);
    probe.stroke("Right");
    std::this_thread::sleep_for(300ms);
    const auto chosen = Clock::now();
    probe.stroke("Return");
    const auto pasted = home / "pasted.png";
    done = wait_until(
        [&] {
            run("xclip -selection clipboard -t image/png -o > '" + pasted.string() + "'");
            return read_file(pasted) == png;
        },
        180s);
    report("chosen → same bytes on the clipboard", done, chosen, Clock::now(), *pinger);
    std::this_thread::sleep_for(3s);

    // After a restart: from the first show until its card shows it.
    pinger.reset();
    stop(olix);
    olix = start(program, home, probe);
    std::this_thread::sleep_for(2s);
    pinger = std::make_unique<Pinger>(display, olix.window);
    const auto shown = Clock::now();
    show(probe, olix);
    done = wait_until(
        [&] { return colours_across(probe, 0) >= 6 || colours_across(probe, 1) >= 6; }, 180s);
    report("restart: first show → picture on its card", done, shown, Clock::now(), *pinger);
    pinger.reset();
    stop(olix);
    std::printf("\nfree pages after the capture: %lld of %lld (%.1f MB)\n", free_pages, pages,
                static_cast<double>(free_pages) * 4096 / 1e6);
    std::filesystem::remove_all(home);
    return 0;
}
