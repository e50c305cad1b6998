// What the capture sound costs: Olix on the desktop, with a sound server of
// its own, given copies a while apart. For each copy, the CPU and wake-ups of
// its web process from the copy to the next, and in the window 2-7 s after it,
// where the web process should be at rest again.
//
//   scripts/with-display.sh build/bench/bench_copy_sound [copies] [gap s]
//   (defaults 6, 12; run under `taskset -c 0,1` for two cores; OLIX_BINARY names another build
//   to measure)

#include <glib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "fresh_profile.hpp"
#include "olix_history.hpp"
#include "sound_server.hpp"
#include "thread_times.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using olix::bench::ThreadTime;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The program's web process, 0 while it has none.
int web_process(int root) {
    for (const int pid : olix::bench::process_tree(root)) {
        if (olix::bench::process_name(pid).starts_with("WebKitWebProc")) {
            return pid;
        }
    }
    return 0;
}

struct Span {
    double cpu_ms = 0;
    double wakeups = 0;
    double seconds = 0;
    std::vector<ThreadTime> threads;
};

Span between(const std::map<std::string, ThreadTime>& before,
             const std::map<std::string, ThreadTime>& after, double seconds) {
    ThreadTime sum;
    Span span;
    span.threads = olix::bench::threads_between(before, after, sum);
    span.cpu_ms = sum.ns / 1e6;
    span.wakeups = static_cast<double>(sum.slices);
    span.seconds = seconds;
    std::sort(span.threads.begin(), span.threads.end(),
              [](const ThreadTime& a, const ThreadTime& b) { return a.slices > b.slices; });
    return span;
}

// When, from a start, the web process's sound threads ran first and last.
struct SoundThreads {
    Clock::time_point from;
    double first_s = -1;
    double last_s = -1;
};

// The web process's threads read every 20 ms until `until`, each as last
// seen: the sound's threads end when its output closes, and a reading after
// that would miss what they ran.
void follow(int pid, std::map<std::string, ThreadTime>& seen, Clock::time_point until,
            SoundThreads* sound = nullptr) {
    do {
        for (const auto& [id, thread] : olix::bench::threads_of({pid})) {
            const auto then = seen.find(id);
            const bool ran = then == seen.end() || then->second.slices != thread.slices;
            if (sound != nullptr && ran && thread.name.find("webaudio") != std::string::npos) {
                const double at = std::chrono::duration<double>(Clock::now() - sound->from).count();
                sound->first_s = sound->first_s < 0 ? at : sound->first_s;
                sound->last_s = at;
            }
            seen[id] = thread;
        }
        std::this_thread::sleep_for(20ms);
    } while (Clock::now() < until);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int copies = argc > 1 ? std::atoi(argv[1]) : 6;
    const int gap_s = std::max(8, argc > 2 ? std::atoi(argv[2]) : 12);
    if (std::getenv("DISPLAY") == nullptr) {
        std::fprintf(stderr, "needs an X server: scripts/with-display.sh %s\n", argv[0]);
        return 2;
    }
    const olix::bench::SoundServer sound;
    if (!sound.ready()) {
        std::fprintf(stderr, "the private sound server did not start\n");
        return 1;
    }
    const fs::path home = olix::bench::make_offline_home();
    const fs::path db = home / "data" / "app.olix.desktop" / "olix.db";
    const char* const binary =
        std::getenv("OLIX_BINARY") ? std::getenv("OLIX_BINARY") : OLIX_BINARY;
    const GPid olix = olix::bench::start_quietly_in_profile(binary, home);
    int code = 0;
    if (olix == 0) {
        std::fprintf(stderr, "olix did not start\n");
        code = 1;
    }
    // The first copy sets the sound up; then the page's start settles.
    int copy_number = 0;
    const auto started = Clock::now();
    while (code == 0 && olix::desktop_test::number_of(db, "SELECT count(*) FROM olix") < 1) {
        olix::desktop_test::copy("a copy of the start " + std::to_string(copy_number++));
        if (seconds_since(started) > 60) {
            std::fprintf(stderr, "olix stored no copy within 60 s\n");
            code = 1;
        }
    }
    const int web = code == 0 ? web_process(olix) : 0;
    if (code == 0 && web == 0) {
        std::fprintf(stderr, "olix has no web process\n");
        code = 1;
    }
    if (code == 0) {
        std::this_thread::sleep_for(20s);
        std::map<std::string, ThreadTime> resting;
        follow(web, resting, Clock::now());
        const auto rest_from = resting;
        follow(web, resting, Clock::now() + 5s);
        const Span rest = between(rest_from, resting, 5);
        std::printf(
            "web process at rest before the copies: CPU %.2f %% of a core, %.1f wake-ups/s\n",
            rest.cpu_ms / 10 / rest.seconds, rest.wakeups / rest.seconds);
        std::vector<double> copy_cpu, copy_wakeups, window_share, window_rate;
        std::vector<ThreadTime> window_threads;
        std::printf(
            "copy  CPU ms  wake-ups  | 2-7 s after: CPU %%  wake-ups/s  | sound threads ran\n");
        for (int n = 1; n <= copies; ++n) {
            const auto at = Clock::now();
            std::map<std::string, ThreadTime> seen;
            follow(web, seen, at);
            const auto before = seen;
            if (!olix::desktop_test::copy("a copy to hear " + std::to_string(n))) {
                std::fprintf(stderr, "copy %d was not taken\n", n);
                code = 1;
                break;
            }
            SoundThreads sound_threads{at};
            follow(web, seen, at + 2s, &sound_threads);
            const auto window_from = seen;
            follow(web, seen, at + 7s, &sound_threads);
            const auto window_to = seen;
            follow(web, seen, at + std::chrono::seconds(gap_s), &sound_threads);
            const Span whole = between(before, seen, gap_s);
            const Span window = between(window_from, window_to, 5);
            std::printf("%4d  %6.0f  %8.0f  |              %6.2f  %10.1f  | ", n, whole.cpu_ms,
                        whole.wakeups, window.cpu_ms / 10 / window.seconds,
                        window.wakeups / window.seconds);
            if (sound_threads.first_s < 0) {
                std::printf("not at all\n");
            } else {
                std::printf("%.2f-%.2f s\n", sound_threads.first_s, sound_threads.last_s);
            }
            copy_cpu.push_back(whole.cpu_ms);
            copy_wakeups.push_back(whole.wakeups);
            window_share.push_back(window.cpu_ms / 10 / window.seconds);
            window_rate.push_back(window.wakeups / window.seconds);
            if (n == copies) {
                window_threads = window.threads;
            }
        }
        std::printf("threads that woke most 2-7 s after the last copy\n");
        for (std::size_t i = 0; i < std::min<std::size_t>(window_threads.size(), 6); ++i) {
            std::printf("  %-34s %7.1f wake-ups/s %8.2f ms\n", window_threads[i].name.c_str(),
                        static_cast<double>(window_threads[i].slices) / 5,
                        window_threads[i].ns / 1e6);
        }
        std::printf(
            "summary (medians over %zu copies, %d s apart): a copy %.0f ms CPU, %.0f wake-ups; "
            "2-7 s after it %.2f %% of a core, %.1f wake-ups/s\n",
            copy_cpu.size(), gap_s, median(copy_cpu), median(copy_wakeups), median(window_share),
            median(window_rate));
        std::printf("goal: 2-7 s after a copy under 1 %% of a core and 50 wake-ups/s\n");
    }
    if (olix > 0) {
        ::kill(olix, SIGTERM);
        ::waitpid(olix, nullptr, 0);
    }
    fs::remove_all(home);
    return code;
}
