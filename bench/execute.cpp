// The page's two queries (ten newest rows, then the count) through execute,
// which opens olix.db afresh for every call, against the same statements on
// one kept SQLite connection. Prints both medians and their ratio.
//
//   bench_execute [rows] [runs]      (defaults: 100000 rows, 200 runs)

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "database/answer_rows.hpp"
#include "database/database.hpp"
#include "history_schema.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* page_query =
    "SELECT id, type, text, addition, application, device, tag, updates, updated_at FROM olix  "
    "ORDER BY updated_at DESC, id DESC LIMIT 10 OFFSET 0";
constexpr const char* count_query = "SELECT count(*) FROM olix ";

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 200;

    std::string pattern = (std::filesystem::temp_directory_path() / "olix-bench-XXXXXX").string();
    const std::filesystem::path dir = ::mkdtemp(pattern.data());
    olix::bench::fill(dir / "olix.db", rows);

    std::vector<double> through_command;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        auto page = olix::execute(dir, page_query, {});
        auto count = olix::execute(dir, count_query, {});
        through_command.push_back(ms_since(start));
        if (!page || !count || page->size() != 10) {
            std::fprintf(stderr, "execute failed\n");
            return 1;
        }
    }

    sqlite3* db = nullptr;
    olix::bench::check(sqlite3_open((dir / "olix.db").c_str(), &db), db, "open");
    std::vector<double> kept;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        for (const char* query : {page_query, count_query}) {
            sqlite3_stmt* statement = nullptr;
            olix::bench::check(sqlite3_prepare_v2(db, query, -1, &statement, nullptr), db,
                               "prepare");
            std::vector<olix::Row> result;
            while (sqlite3_step(statement) == SQLITE_ROW) {
                result.push_back(
                    olix::collect_row_cells(statement, sqlite3_column_count(statement)));
            }
            sqlite3_finalize(statement);
        }
        kept.push_back(ms_since(start));
    }
    sqlite3_close(db);
    std::filesystem::remove_all(dir);

    const double command_ms = median(through_command);
    const double kept_ms = median(kept);
    std::printf("rows: %d, runs: %d\n", rows, runs);
    std::printf("page + count through execute:      median %.3f ms\n", command_ms);
    std::printf("page + count on a kept connection: median %.3f ms\n", kept_ms);
    std::printf("ratio: %.2f\n", command_ms / kept_ms);
    std::printf("target (under 10 ms through execute): %s\n", command_ms < 10.0 ? "met" : "MISSED");
    return 0;
}
