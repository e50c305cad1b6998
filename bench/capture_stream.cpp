// Olix on the desktop fed a stream of copies: N distinct texts written with
// xclip at a fixed rate and as fast as xclip goes, into a history that
// already holds 100,000 entries. Prints how many were stored and the time
// from each write to its row (p50, p90, p99).
//
//   scripts/with-display.sh build/bench/bench_capture [copies]   (default 200)

#include <glib.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fresh_profile.hpp"
#include "history_schema.hpp"
#include "olix_history.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Writes `text` with xclip, which forks a server and returns once it owns the clipboard.
bool xclip(const std::string& text) {
    return olix::desktop_test::run_with_input({"xclip", "-selection", "clipboard"}, text);
}

// Watches the file for new rows and notes when each text first appeared.
class RowWatcher {
public:
    explicit RowWatcher(std::filesystem::path db)
        : db_(std::move(db)), thread_([this] { run(); }) {}
    ~RowWatcher() {
        stop_ = true;
        thread_.join();
    }
    std::optional<Clock::time_point> seen(const std::string& text) {
        const std::lock_guard lock(mutex_);
        const auto found = seen_.find(text);
        return found == seen_.end() ? std::nullopt : std::optional(found->second);
    }

private:
    void run() {
        sqlite3* db = nullptr;
        sqlite3_open_v2(db_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_busy_timeout(db, 1000);
        std::int64_t last = 0;
        while (!stop_) {
            sqlite3_stmt* query = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT id, text FROM olix WHERE id > ? ORDER BY id", -1,
                                   &query, nullptr) == SQLITE_OK) {
                sqlite3_bind_int64(query, 1, last);
                while (sqlite3_step(query) == SQLITE_ROW) {
                    last = sqlite3_column_int64(query, 0);
                    const auto* text = sqlite3_column_text(query, 1);
                    const std::lock_guard lock(mutex_);
                    seen_.emplace(text ? reinterpret_cast<const char*>(text) : "", Clock::now());
                }
            }
            sqlite3_finalize(query);
            std::this_thread::sleep_for(2ms);
        }
        sqlite3_close(db);
    }

    std::filesystem::path db_;
    std::atomic<bool> stop_ = false;
    std::mutex mutex_;
    std::map<std::string, Clock::time_point> seen_;
    std::thread thread_;
};

double percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1,
                           static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

void stream(RowWatcher& rows, const std::string& name, int copies,
            std::optional<std::chrono::milliseconds> interval) {
    std::vector<std::pair<std::string, Clock::time_point>> written;
    auto next = Clock::now();
    for (int i = 0; i < copies; ++i) {
        if (interval) {
            std::this_thread::sleep_until(next);
            next += *interval;
        }
        std::string text = "bench " + name + " copy " + std::to_string(i);
        if (!xclip(text)) {
            std::fprintf(stderr, "xclip failed\n");
            std::exit(1);
        }
        written.emplace_back(std::move(text), Clock::now());
    }
    // Whatever is not in after two more seconds counts as missed.
    std::this_thread::sleep_for(2s);
    std::vector<double> latencies;
    for (const auto& [text, at] : written) {
        if (const auto seen = rows.seen(text)) {
            latencies.push_back(std::chrono::duration<double, std::milli>(*seen - at).count());
        }
    }
    std::printf("%-8s  stored %4zu of %4d   p50 %7.1f ms   p90 %7.1f ms   p99 %7.1f ms\n",
                name.c_str(), latencies.size(), copies, percentile(latencies, 0.5),
                percentile(latencies, 0.9), percentile(latencies, 0.99));
}

}  // namespace

int main(int argc, char** argv) {
    const int copies = argc > 1 ? std::atoi(argv[1]) : 200;
    if (std::getenv("DISPLAY") == nullptr) {
        std::fprintf(stderr, "needs an X server: scripts/with-display.sh %s\n", argv[0]);
        return 2;
    }
    const std::filesystem::path home = olix::bench::make_temp_home();
    const std::filesystem::path data = olix::bench::make_data_dir(home);
    constexpr int history_rows = 100'000;
    olix::bench::fill(data / "olix.db", history_rows, true);

    const GPid olix = ::olix::bench::start_quietly_in_profile(OLIX_BINARY, home);
    if (olix == 0) {
        std::fprintf(stderr, "olix did not start\n");
        return 1;
    }
    {
        RowWatcher rows(data / "olix.db");
        // Ready once the copy made before the stream is in.
        xclip("bench warm-up");
        for (int tries = 0; tries < 600 && !rows.seen("bench warm-up"); ++tries) {
            std::this_thread::sleep_for(50ms);
        }
        if (!rows.seen("bench warm-up")) {
            std::fprintf(stderr, "olix never stored a copy\n");
        } else {
            // Let the first capture's one-time costs (the sound's media pipeline) pass.
            std::this_thread::sleep_for(2s);
            std::printf("%d copies each into a history of %d entries\n", copies, history_rows);
            stream(rows, "20/s", copies, 50ms);
            stream(rows, "max", copies, std::nullopt);
            std::printf("target: none missed at 20/s, p99 under 100 ms\n");
        }
    }
    ::kill(olix, SIGTERM);
    ::waitpid(olix, nullptr, 0);
    std::filesystem::remove_all(home);
    return 0;
}
