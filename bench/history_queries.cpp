// The page's history queries through execute at a large, realistic history:
// the page and its count after each capture, under the filters and for
// searches of three letters, and the application names the search matches
// against. Prints the median of each, in time and in CPU time of the thread
// (execute runs on it; on a busy machine the time waits for a core too),
// and how many entries it found.
//
//   bench_history_queries [rows] [runs] [dir] [erase]
//       (defaults: 1,000,000 rows, 9 runs; the olix.db of a dir given is kept
//       and used again, and erased at the end only when asked)

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "database/database.hpp"
#include "history_generator.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Time and CPU time of what runs between start() and stop(), each run.
struct Meter {
    std::vector<double> wall, cpu;
    Clock::time_point started;
    double started_cpu = 0;
    void start() {
        started = Clock::now();
        started_cpu = cpu_ms();
    }
    void stop() {
        wall.push_back(ms_since(started));
        cpu.push_back(cpu_ms() - started_cpu);
    }
    std::string medians() const {
        char text[64];
        std::snprintf(text, sizeof text, "%8.2f ms %8.2f ms", median(wall), median(cpu));
        return text;
    }
};

olix::Rows run(const std::filesystem::path& dir, const char* query,
               const std::vector<std::string>& params) {
    auto rows = olix::execute(dir, query, params);
    if (!rows) {
        std::fprintf(stderr, "%s: %s\n", query, rows.error().message().c_str());
        std::exit(1);
    }
    return std::move(*rows);
}

}  // namespace

int main(int argc, char** argv) {
    const int rows = argc > 1 ? std::atoi(argv[1]) : 1'000'000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    std::filesystem::path dir;
    bool keep = false;
    if (argc > 3) {
        dir = argv[3];
        keep = argc <= 4 || std::string(argv[4]) != "erase";
        std::filesystem::create_directories(dir);
    } else {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "olix-bench-XXXXXX").string();
        dir = ::mkdtemp(pattern.data());
    }

    if (!std::filesystem::exists(dir / "olix.db")) {
        const auto start = Clock::now();
        olix::bench::fill_history(dir / "olix.db", rows);
        std::printf("filled %d entries in %.1f s\n", rows, ms_since(start) / 1000);
    }
    // What a start of the page sends first: an older file gets what it lacks.
    {
        const auto start = Clock::now();
        run(dir, olix::bench::page::create_table, {});
        for (const char* statement : olix::bench::page::indexes) {
            run(dir, statement, {});
        }
        run(dir, olix::bench::page::text_index, {});
        for (const char* statement : olix::bench::page::after_rows) {
            run(dir, statement, {});
        }
        std::printf("the schema statements of a start: %.1f ms\n", ms_since(start));
    }
    if (*olix::bench::page::search_fill != '\0') {
        const auto start = Clock::now();
        int steps = 0;
        while (!run(dir, olix::bench::page::search_unfilled, {}).empty()) {
            run(dir, olix::bench::page::search_fill, {});
            ++steps;
        }
        if (steps > 0) {
            std::printf("the search index filled in, %d steps: %.1f s\n", steps,
                        ms_since(start) / 1000);
        }
    }
    std::printf("file: %.0f MB, runs: %d, every statement through execute\n\n",
                static_cast<double>(std::filesystem::file_size(dir / "olix.db")) / 1e6, runs);

    const char* columns = "%-40s %20s %20s %20s %8s\n";
    std::printf(columns, "", "page", "count", "both", "found");
    std::printf(columns, "", "time       CPU", "time       CPU", "time       CPU", "");
    Meter inserts;
    Meter refreshes;
    const auto& refresh = olix::bench::page::query_cases[0];
    for (int i = 0; i < runs; ++i) {
        const std::string text = "a capture while benchmarking " +
                                 std::to_string(Clock::now().time_since_epoch().count());
        inserts.start();
        run(dir, olix::bench::page::insert, {"T", text, "", "code", "L"});
        inserts.stop();
        refreshes.start();
        run(dir, refresh.page, refresh.params);
        run(dir, refresh.count, refresh.count_params);
        refreshes.stop();
    }
    std::printf("%-40s %20s %20s %20s\n", "refresh after a capture", "", "",
                refreshes.medians().c_str());

    for (const auto& query : olix::bench::page::query_cases) {
        Meter page, count, both;
        std::string found;
        for (int i = 0; i < runs; ++i) {
            both.start();
            page.start();
            run(dir, query.page, query.params);
            page.stop();
            count.start();
            found = run(dir, query.count, query.count_params).at(0).at(0);
            count.stop();
            both.stop();
        }
        std::printf("%-40s %20s %20s %20s %8s\n", query.name, page.medians().c_str(),
                    count.medians().c_str(), both.medians().c_str(), found.c_str());
    }

    Meter names;
    std::size_t name_count = 0;
    for (int i = 0; i < runs; ++i) {
        names.start();
        name_count = run(dir, olix::bench::page::application_names, {}).size();
        names.stop();
    }
    std::printf("\n%-40s %20s  (%zu names)\n", "application names", names.medians().c_str(),
                name_count);
    std::printf("%-40s %20s\n", "a capture's insert", inserts.medians().c_str());
    if (!keep) {
        Meter erase;
        erase.start();
        for (const char* statement : olix::bench::page::erase) {
            run(dir, statement, {});
        }
        erase.stop();
        std::printf("%-40s %20s\n", "erasing the history", erase.medians().c_str());
        if (argc <= 3) {
            std::filesystem::remove_all(dir);
        }
    }
    return 0;
}
