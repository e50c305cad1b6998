// Pictures that claim far more pixels than they hold, copied on the desktop:
// an SVG of SIDE×SIDE with no PNG beside it, until a text copied 0.3 s after
// it is stored, and a 778-byte PNG that claims 60000×60000, until its card
// has its copy (or its empty one). Meanwhile the strip's window is pinged
// every 10 ms: the longest answer of each step is how long the main loop was
// held. Also the growth of Olix's resident memory; past 3 GB it is killed.
//
//   scripts/with-display.sh build/bench/bench_picture_bombs [SIDE] [program]

#include <X11/Xlib.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "fresh_profile.hpp"
#include "large_png.hpp"
#include "memory_watch.hpp"
#include "olix_history.hpp"
#include "wait.hpp"
#include "window_pinger.hpp"
#include "x11_probe.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using olix::desktop_test::number_of;
using olix::testing_support::wait_until;

void report(const char* step, bool done, Clock::time_point from,
            olix::desktop_test::WindowPinger& pinger,
            const olix::testing_support::MemoryWatch& memory) {
    char took[32] = "not done";
    if (done) {
        std::snprintf(took, sizeof took, "%.1f s",
                      std::chrono::duration<double>(Clock::now() - from).count());
    }
    std::printf("| %s | %s | %.0f | %llu%s |\n", step, took, pinger.longest_ms_since(from),
                static_cast<unsigned long long>(memory.growth() >> 20),
                memory.killed() ? " (killed)" : "");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    const int side = argc > 1 ? std::atoi(argv[1]) : 10000;
    const char* program = argc > 2 ? argv[2] : OLIX_BINARY;
    const char* display = std::getenv("DISPLAY");
    olix::desktop_test::X11Probe probe(display ? display : "");
    if (!probe.connected() || side <= 0) {
        std::fprintf(stderr, "usage: %s [SIDE] [program], under an X server\n", argv[0]);
        return 2;
    }
    const auto home = olix::bench::make_temp_home();
    std::filesystem::create_directories(home / "config" / "app.olix.desktop");
    std::ofstream(home / "config" / "app.olix.desktop" / "updater.json")
        << R"({"endpoint": "https://127.0.0.1:9/Olix.json"})";
    const auto db = olix::bench::make_data_dir(home) / "olix.db";
    const auto drawing = home / "drawing.svg";
    std::ofstream(drawing) << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << side
                           << "\" height=\"" << side
                           << "\"><rect width=\"100%\" height=\"100%\" fill=\"red\"/></svg>";
    const auto bomb = home / "bomb.png";
    std::ofstream(bomb, std::ios::binary) << olix::desktop_test::png_claiming(60000, 60000, 4);
    const auto run = [&](const std::string& command) {
        return olix::desktop_test::run_program({"sh", "-c", command}, display);
    };

    const GPid pid = olix::bench::start_quietly_in_profile(program, home);
    Window window = 0;
    wait_until(
        [&] {
            window = probe.find("Olix", static_cast<unsigned long>(pid)).value_or(0);
            return window != 0;
        },
        30s);
    if (window == 0 || !wait_until(
                           [&] {
                               olix::desktop_test::copy("Olix is up", "UTF8_STRING", display);
                               return olix::desktop_test::find_text(db, "Olix is up").has_value();
                           },
                           60s)) {
        std::fprintf(stderr, "Olix did not come up\n");
        return 1;
    }
    std::this_thread::sleep_for(2s);
    olix::testing_support::MemoryWatch memory(static_cast<unsigned long>(pid), 3ull << 30);
    olix::desktop_test::WindowPinger pinger(display, window);
    wait_until([&] { return pinger.answered(); }, 10s);
    std::printf(
        "| step | took | main loop held at most (ms) | memory grown (MB) |\n"
        "|---|---|---|---|\n");

    const auto copied = Clock::now();
    run("xclip -selection clipboard -t image/svg+xml -i '" + drawing.string() + "'");
    std::this_thread::sleep_for(300ms);
    olix::desktop_test::copy("after the drawing", "UTF8_STRING", display);
    bool done = wait_until(
        [&] { return olix::desktop_test::find_text(db, "after the drawing").has_value(); }, 180s);
    const std::string step = "SVG " + std::to_string(side) + "² → the text after it stored";
    report(step.c_str(), done, copied, pinger, memory);

    // (Before, the drawing itself may have become an entry with a card.)
    const long long pictures = number_of(db, "SELECT count(*) FROM olix WHERE type = 'I'");
    const long long copies = number_of(db, "SELECT count(*) FROM olix_thumb");
    const auto bombed = Clock::now();
    run("xclip -selection clipboard -t image/png -i '" + bomb.string() + "'");
    done =
        !memory.killed() &&
        wait_until(
            [&] { return number_of(db, "SELECT count(*) FROM olix WHERE type = 'I'") > pictures; },
            60s);
    for (int press = 0; done && press < 10 && !probe.viewable(window); ++press) {
        probe.chord({"Control_L", "Shift_L", "v"});
        wait_until([&] { return probe.viewable(window); }, 2s);
    }
    done =
        done &&
        wait_until(
            [&] {
                return memory.killed() || number_of(db, "SELECT count(*) FROM olix_thumb") > copies;
            },
            180s) &&
        !memory.killed();
    report("PNG claiming 60000² → its card's copy kept", done, bombed, pinger, memory);

    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    std::filesystem::remove_all(home);
    return 0;
}
