// What one capture's insert costs through execute as the history grows: the
// page's bound INSERT, which first runs the repeat trigger over the table.
// Measured with and without the index on `text`.
//
//   bench_capture_insert [runs]      (default: 50 inserts at each size)

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "database/database.hpp"
#include "history_schema.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Median milliseconds of `runs` distinct inserts into a table of `rows` rows.
double insert_cost(const std::filesystem::path& dir, int rows, bool with_text_index, int runs) {
    std::filesystem::remove(dir / "olix.db");
    olix::bench::fill(dir / "olix.db", rows, with_text_index);
    std::vector<double> costs;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        auto done = olix::execute(dir, olix::bench::page::insert,
                                  {"T", "a new capture " + std::to_string(i), "", "editor", "L"});
        costs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (!done) {
            std::fprintf(stderr, "insert failed: %s\n", done.error().message().c_str());
            std::exit(1);
        }
    }
    return median(costs);
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 50;
    std::string pattern = (std::filesystem::temp_directory_path() / "olix-bench-XXXXXX").string();
    const std::filesystem::path dir = ::mkdtemp(pattern.data());
    std::printf("one capture's insert through execute, median of %d\n", runs);
    std::printf("%10s  %16s  %16s\n", "rows", "with text index", "without");
    for (const int rows : {10'000, 100'000, 1'000'000}) {
        const double with = insert_cost(dir, rows, true, runs);
        // Without the index each insert scans the table; fewer runs keep it bearable.
        const double without = insert_cost(dir, rows, false, std::max(3, runs / 10));
        std::printf("%10d  %13.3f ms  %13.3f ms\n", rows, with, without);
    }
    std::filesystem::remove_all(dir);
    return 0;
}
