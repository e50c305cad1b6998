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

#include "lib/database.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* create_table =
    "CREATE TABLE IF NOT EXISTS olix (\n"
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "  text TEXT NOT NULL, -- can be empty string\n"
    "  addition TEXT NOT NULL, -- can be empty string\n"
    "  application TEXT NOT NULL,\n"
    "  type CHAR(1) NOT NULL, -- 'T'ext, 'R'ich text, 'H'TML, 'I'mage, 'F'ile + 'L'ink, 'C'olor "
    "+ 'V'ideo, 'A'udio\n"
    "  device CHAR(1) NOT NULL, -- 'W'indows, 'M'ac, 'L'inux, 'A'ndroid, 'I'OS\n"
    "  tag INTEGER DEFAULT 0,\n"
    "  updates INTEGER DEFAULT 0,\n"
    "  updated_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP\n"
    ");";
constexpr const char* indexes[] = {
    "CREATE INDEX IF NOT EXISTS index_updated_at ON olix (updated_at DESC);",
    "CREATE INDEX IF NOT EXISTS index_updates_updated_at ON olix (updates DESC, updated_at DESC);",
    "CREATE INDEX IF NOT EXISTS index_type_tag_updated_at ON olix (type, tag, updated_at DESC);",
    "CREATE INDEX IF NOT EXISTS index_type_tag_updates_updated_at ON olix (type, tag, updates "
    "DESC, updated_at DESC);",
};
constexpr const char* page_query =
    "SELECT id, type, text, addition, application, device, tag, updates, updated_at FROM olix  "
    "ORDER BY updated_at DESC LIMIT 10 OFFSET 0";
constexpr const char* count_query = "SELECT count(*) FROM olix ";

void check(int code, sqlite3* db, const char* what) {
    if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW) {
        std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

void fill(const std::filesystem::path& file, int rows) {
    sqlite3* db = nullptr;
    check(sqlite3_open(file.c_str(), &db), db, "open");
    check(sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr), db, "wal");
    check(sqlite3_exec(db, create_table, nullptr, nullptr, nullptr), db, "create");
    for (const char* index : indexes) {
        check(sqlite3_exec(db, index, nullptr, nullptr, nullptr), db, "index");
    }
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
    sqlite3_stmt* insert = nullptr;
    check(sqlite3_prepare_v2(db,
                             "INSERT INTO olix (type, text, addition, application, device, "
                             "updated_at) VALUES ('T', ?1, '', 'editor', 'L', "
                             "datetime('2026-01-01', '+' || ?2 || ' seconds'))",
                             -1, &insert, nullptr),
          db, "prepare");
    for (int i = 0; i < rows; ++i) {
        const std::string text = "clipboard entry number " + std::to_string(i);
        sqlite3_bind_text(insert, 1, text.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(insert, 2, i);
        check(sqlite3_step(insert), db, "insert");
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
    sqlite3_close(db);
}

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
    fill(dir / "olix.db", rows);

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
    check(sqlite3_open((dir / "olix.db").c_str(), &db), db, "open");
    std::vector<double> kept;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        for (const char* query : {page_query, count_query}) {
            sqlite3_stmt* statement = nullptr;
            check(sqlite3_prepare_v2(db, query, -1, &statement, nullptr), db, "prepare");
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
