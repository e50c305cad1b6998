// Olix on the desktop from a fresh profile: the time from its start to the
// first copy stored, its memory (PSS of the program and its web processes,
// and as root the pages they hold, each counted once) idle after start and
// after a session of copies and shows of the strip, and its CPU while
// nothing happens.
//
//   scripts/with-display.sh build/bench/bench_footprint [copies] [shows] [quiet s] [settle s]
//       [fresh|again]
//   (defaults 10000, 50, 30, 20, fresh; run under `taskset -c 0,1` for two cores; OLIX_BINARY
//   names another build to measure). "again" starts the program once in the profile first,
//   so that the caches a profile builds only once are there, and measures its second start.

#include <X11/Xlib.h>  // before anything that defines Status or Bool
#include <glib.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fresh_profile.hpp"
#include "olix_history.hpp"
#include "process_memory.hpp"
#include "thread_times.hpp"
#include "x11_probe.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using olix::bench::process_name;
using olix::bench::process_tree;
using olix::bench::read_text;
using olix::bench::report_memory;
using olix::bench::threads_of_tree;
using olix::bench::ThreadTime;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs a program to its end; true when it exited with 0.
bool run(const std::vector<std::string>& argv, const std::string& input = {}) {
    return olix::desktop_test::run_with_input(argv, input);
}

// xclip forks a server and returns once it owns the clipboard.
bool copy(const std::string& text) {
    return run({"xclip", "-selection", "clipboard"}, text);
}

// The history's rows, read as another program would; none while the file or
// its table is not there yet.
class History {
public:
    explicit History(fs::path file) : file_(std::move(file)) {}
    ~History() { sqlite3_close(db_); }
    History(const History&) = delete;
    History& operator=(const History&) = delete;

    std::int64_t rows() { return number("SELECT count(*) FROM olix"); }
    // The schema's version: 0 until the page has made it.
    std::int64_t version() { return number("PRAGMA user_version"); }
    bool there() const { return fs::exists(file_); }

private:
    std::int64_t number(const char* statement) {
        if (db_ == nullptr && (!fs::exists(file_) || !open())) {
            return 0;
        }
        sqlite3_stmt* query = nullptr;
        std::int64_t value = 0;
        if (sqlite3_prepare_v2(db_, statement, -1, &query, nullptr) == SQLITE_OK &&
            sqlite3_step(query) == SQLITE_ROW) {
            value = sqlite3_column_int64(query, 0);
        }
        sqlite3_finalize(query);
        return value;
    }

    bool open() {
        if (sqlite3_open_v2(file_.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close(db_);
            db_ = nullptr;
            return false;
        }
        sqlite3_busy_timeout(db_, 1000);
        return true;
    }

    fs::path file_;
    sqlite3* db_ = nullptr;
};

// User and system time of the tree's processes, their ended threads included.
double cpu_ms_of_tree(int root) {
    double ticks = 0;
    for (const int pid : process_tree(root)) {
        const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
        // The fields after the name, which may hold spaces, from the state on.
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::vector<std::string> values{std::istream_iterator<std::string>(fields), {}};
        if (values.size() > 12) {
            ticks += std::atof(values[11].c_str()) + std::atof(values[12].c_str());
        }
    }
    return ticks * 1000 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Share of one core the tree used over a quiet period, how often its threads
// woke, and the threads that woke most.
void report_idle_cpu(const char* when, int root, int seconds) {
    const auto before = threads_of_tree(root);
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const auto after = threads_of_tree(root);
    const double elapsed_s = ms_since(start) / 1000;
    ThreadTime sum;
    std::vector<ThreadTime> woke = olix::bench::threads_between(before, after, sum);
    std::printf("%s: CPU %.3f %% of one core over %d s (%.1f ms), %.1f wake-ups a second\n", when,
                sum.ns / 1e7 / elapsed_s, seconds, sum.ns / 1e6,
                static_cast<double>(sum.slices) / elapsed_s);
    std::sort(woke.begin(), woke.end(),
              [](const ThreadTime& a, const ThreadTime& b) { return a.slices > b.slices; });
    for (std::size_t i = 0; i < std::min<std::size_t>(woke.size(), 10); ++i) {
        std::printf("  %-34s %6.2f wake-ups/s %8.2f ms\n", woke[i].name.c_str(),
                    static_cast<double>(woke[i].slices) / elapsed_s, woke[i].ns / 1e6);
    }
}

// Presses the shortcut until the strip is up, then again until it is down.
bool show_and_hide(olix::desktop_test::X11Probe& probe, Window strip) {
    for (const bool up : {true, false}) {
        bool reached = false;
        for (int press = 0; press < 10 && !reached; ++press) {
            run({"xdotool", "key", "ctrl+shift+v"});
            const auto start = Clock::now();
            while (!(reached = probe.viewable(strip) == up) && ms_since(start) < 3000) {
                std::this_thread::sleep_for(5ms);
            }
        }
        if (!reached) {
            return false;
        }
    }
    return true;
}

// The program's log lines as they arrive on its standard error, each with the
// time since its start (the log's own stamps have whole seconds only). Reads
// to the end, so the program never blocks on a full pipe.
class LogStamps {
public:
    LogStamps(int fd, Clock::time_point started)
        : reader_([this, fd, started] { read_all(fd, started); }) {}
    ~LogStamps() { reader_.join(); }
    LogStamps(const LogStamps&) = delete;
    LogStamps& operator=(const LogStamps&) = delete;

    // When the first line holding that text came.
    std::optional<double> first(const std::string& text) {
        std::lock_guard lock(mutex_);
        for (const auto& [at, line] : lines_) {
            if (line.find(text) != std::string::npos) {
                return at;
            }
        }
        return std::nullopt;
    }

private:
    void read_all(int fd, Clock::time_point started) {
        std::string pending;
        char buffer[4096];
        for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
            pending.append(buffer, static_cast<std::size_t>(got));
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
                std::lock_guard lock(mutex_);
                lines_.emplace_back(ms_since(started), pending.substr(0, end));
                pending.erase(0, end + 1);
            }
        }
        ::close(fd);
    }

    std::mutex mutex_;
    std::vector<std::pair<double, std::string>> lines_;
    std::thread reader_;
};

// The program, stopped when this goes.
struct Olix {
    GPid pid = 0;
    Clock::time_point started;
    std::unique_ptr<LogStamps> log;

    Olix() = default;
    Olix(const Olix&) = delete;
    Olix& operator=(const Olix&) = delete;
    ~Olix() {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
};

std::unique_ptr<Olix> start_olix(const char* binary, gchar** env) {
    const char* argv[] = {binary, nullptr};
    auto olix = std::make_unique<Olix>();
    int err = -1;
    olix->started = Clock::now();
    if (!g_spawn_async_with_pipes(
            nullptr, const_cast<char**>(argv), env,
            static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL),
            nullptr, nullptr, &olix->pid, nullptr, nullptr, &err, nullptr)) {
        return nullptr;
    }
    olix->log = std::make_unique<LogStamps>(err, olix->started);
    return olix;
}

// What the start has reached, in ms from the program's start; none where a
// phase was not seen.
struct Phases {
    std::optional<double> web_process;  // a web process of the program runs
    std::optional<double> window;       // the strip's window exists
    std::optional<double> page;         // the page's script runs (its first log line)
    std::optional<double> file;         // the history file exists
    std::optional<double> schema;       // the schema is made (its version written)
    std::optional<double> monitor;      // the page watches the clipboard
    std::optional<double> stored;       // the first copy is in the history
};

bool has_web_process(int root) {
    const auto tree = process_tree(root);
    return std::any_of(tree.begin() + 1, tree.end(),
                       [](int pid) { return process_name(pid).starts_with("WebKitWebProc"); });
}

// Writes a new copy every 20 ms until one is in the history (a copy made
// before the page watches the clipboard is not stored), noting each phase as
// it is reached.
// Each copy's text is new, so that none repeats one of an earlier start.
Phases first_copy(Olix& olix, History& history, olix::desktop_test::X11Probe& probe,
                  const std::string& label) {
    Phases phases;
    const std::int64_t before = history.rows();
    // A later start finds the file and its schema there already.
    const bool made_before = history.version() > 0;
    const auto note = [&](std::optional<double>& phase, bool reached) {
        if (!phase && reached) {
            phase = ms_since(olix.started);
        }
    };
    for (int copy_number = 0; copy_number < 1000 && !phases.stored; ++copy_number) {
        copy(label + " " + std::to_string(copy_number));
        const auto written = Clock::now();
        while (ms_since(written) < 20 && !phases.stored) {
            note(phases.web_process, !phases.web_process && has_web_process(olix.pid));
            note(phases.window,
                 !phases.window && probe.find("Olix", static_cast<unsigned long>(olix.pid)));
            note(phases.file, !made_before && !phases.file && history.there());
            note(phases.schema, !made_before && !phases.schema && history.version() > 0);
            note(phases.stored, history.rows() > before);
            std::this_thread::sleep_for(1ms);
        }
    }
    phases.page = olix.log->first("Olix v");
    phases.monitor = olix.log->first("Clipboard monitor started");
    return phases;
}

void report_phases(const Phases& phases) {
    const std::pair<const char*, const std::optional<double>*> rows[] = {
        {"web process running", &phases.web_process},
        {"window there", &phases.window},
        {"page script running", &phases.page},
        {"history file there", &phases.file},
        {"schema made", &phases.schema},
        {"clipboard monitor started", &phases.monitor},
        {"first copy stored", &phases.stored},
    };
    std::printf("start phases (ms from the program's start)\n");
    for (const auto& [name, at] : rows) {
        if (*at) {
            std::printf("  %-26s %6.0f\n", name, **at);
        } else {
            std::printf("  %-26s      -\n", name);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int copies = argc > 1 ? std::atoi(argv[1]) : 10'000;
    const int shows = argc > 2 ? std::atoi(argv[2]) : 50;
    const int quiet_seconds = argc > 3 ? std::atoi(argv[3]) : 30;
    // The web engine's timers (collections, sweeps) run on for a while after
    // the last thing that happened.
    const std::chrono::seconds settle(argc > 4 ? std::atoi(argv[4]) : 20);
    const bool again = argc > 5 && std::string_view(argv[5]) == "again";
    if (std::getenv("DISPLAY") == nullptr) {
        std::fprintf(stderr, "needs an X server: scripts/with-display.sh %s\n", argv[0]);
        return 2;
    }
    const fs::path home = olix::bench::make_offline_home();

    gchar** env = olix::bench::profile_environment(home);
    // Another build of the program, to compare with.
    const char* const binary =
        std::getenv("OLIX_BINARY") ? std::getenv("OLIX_BINARY") : OLIX_BINARY;
    int code = 0;
    {
        History history(home / "data" / "app.olix.desktop" / "olix.db");
        olix::desktop_test::X11Probe probe;
        if (again) {
            auto first = start_olix(binary, env);
            if (!first || !first_copy(*first, history, probe, "earlier copy").stored) {
                std::fprintf(stderr, "olix did not store a copy at its first start\n");
                return 1;
            }
            // Its first capture's cue and the caches behind it.
            std::this_thread::sleep_for(5s);
        }
        auto started = start_olix(binary, env);
        if (!started) {
            std::fprintf(stderr, "olix did not start\n");
            return 1;
        }
        const GPid olix = started->pid;
        const Phases phases = first_copy(*started, history, probe, "first copy");
        const std::optional<double> first_stored = phases.stored;
        const auto strip = probe.find("Olix", static_cast<unsigned long>(olix));
        if (!first_stored || !strip) {
            std::fprintf(stderr, "olix never stored a copy or has no window\n");
            code = 1;
        } else {
            const double start_cpu_ms = cpu_ms_of_tree(olix);
            std::printf(
                "start -> first copy stored: %.0f ms (CPU of the program and its "
                "web processes by then: %.0f ms)\n",
                *first_stored, start_cpu_ms);
            report_phases(phases);
            // The page's start-up, the first capture's cue and the engine's
            // collections after them have settled.
            std::this_thread::sleep_for(settle);
            const double idle = report_memory("idle after start", olix);
            report_idle_cpu("idle after start", olix, quiet_seconds);

            const int every = shows > 0 ? std::max(1, copies / shows) : copies + 1;
            const std::int64_t before = history.rows();
            int shown = 0;
            const auto session = Clock::now();
            for (int i = 0; i < copies; ++i) {
                copy("session copy " + std::to_string(i));
                if ((i + 1) % every == 0 && shown < shows) {
                    shown += show_and_hide(probe, *strip) ? 1 : 0;
                }
            }
            // Stored once the count stays put for two seconds.
            for (std::int64_t last = -1; history.rows() != last;) {
                last = history.rows();
                std::this_thread::sleep_for(2s);
            }
            std::printf("session: %d copies (%lld stored), %d of %d shows, %.1f s\n", copies,
                        static_cast<long long>(history.rows() - before), shown, shows,
                        ms_since(session) / 1000);
            std::this_thread::sleep_for(settle);
            const double after = report_memory("after the session", olix);
            report_idle_cpu("idle after the session", olix, quiet_seconds);
            std::printf("summary: start %.0f ms, idle PSS %.1f MB, after the session PSS %.1f MB\n",
                        *first_stored, idle, after);
            std::printf("goals: start < 500 ms, idle <= 80 MB, after <= 100 MB, idle CPU 0 %%\n");
        }
    }
    g_strfreev(env);
    fs::remove_all(home);
    return code;
}
