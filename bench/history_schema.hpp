#pragma once
// The history table as the page creates it, filled with made-up entries, for
// the benchmarks. The statements are the page's own, written out of
// ui/strip/history.js at build time.

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "page_history_schema.hpp"

namespace olix::bench {

inline void check(int code, sqlite3* db, const char* what) {
    if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW) {
        std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

// The file opened in WAL mode with the page's table and its indexes.
inline sqlite3* open_with_table(const std::filesystem::path& file) {
    sqlite3* db = nullptr;
    check(sqlite3_open(file.c_str(), &db), db, "open");
    check(sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr), db, "wal");
    check(sqlite3_exec(db, page::create_table, nullptr, nullptr, nullptr), db, "create");
    for (const char* index : page::indexes) {
        check(sqlite3_exec(db, index, nullptr, nullptr, nullptr), db, "index");
    }
    return db;
}

// The table, its indexes (the text index too when asked) and the triggers,
// then `rows` distinct entries, a second apart.
inline void fill(const std::filesystem::path& file, int rows, bool with_text_index = false) {
    sqlite3* db = open_with_table(file);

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
    // After the rows: the trigger's repeat check would slow the fill down.
    if (with_text_index) {
        check(sqlite3_exec(db, page::text_index, nullptr, nullptr, nullptr), db, "text index");
    }
    // The rest of a start's schema: the repeat trigger and what keeps the
    // counts and the search index.
    for (const char* statement : page::after_rows) {
        check(sqlite3_exec(db, statement, nullptr, nullptr, nullptr), db, statement);
    }
    sqlite3_close(db);
}

}  // namespace olix::bench
