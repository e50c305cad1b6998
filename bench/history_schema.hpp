#pragma once
// The history table as the page creates it, filled with made-up entries, for
// the benchmarks.

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace olix::bench {

inline constexpr const char* create_table =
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
inline constexpr const char* indexes[] = {
    "CREATE INDEX IF NOT EXISTS index_updated_at ON olix (updated_at DESC);",
    "CREATE INDEX IF NOT EXISTS index_updates_updated_at ON olix (updates DESC, updated_at DESC);",
    "CREATE INDEX IF NOT EXISTS index_type_tag_updated_at ON olix (type, tag, updated_at DESC);",
    "CREATE INDEX IF NOT EXISTS index_type_tag_updates_updated_at ON olix (type, tag, updates "
    "DESC, updated_at DESC);",
};
// Keeps a repeat check from scanning the whole table.
inline constexpr const char* text_index = "CREATE INDEX IF NOT EXISTS index_text ON olix (text);";
// A capture's time: UTC with milliseconds, one past the newest entry's when
// the clock has not passed it.
#define OLIX_BENCH_CAPTURE_TIME                                                  \
    "strftime('%Y-%m-%d %H:%M:%f', (\n"                                          \
    "    SELECT CASE WHEN newest >= clock AND newest < clock + 1.0 / 86400\n"    \
    "      THEN newest + 1.0 / 86400000 ELSE clock END\n"                        \
    "    FROM (SELECT julianday('now') AS clock, julianday(max(updated_at)) AS " \
    "newest FROM olix)))"
inline constexpr const char* trigger =
    "CREATE TRIGGER ins\n"
    "BEFORE INSERT ON olix\n"
    "BEGIN\n"
    "  UPDATE olix\n"
    "  SET updates = updates + 1, updated_at = " OLIX_BENCH_CAPTURE_TIME
    "\n"
    "  WHERE text = NEW.text AND (NEW.addition IS '' OR addition = NEW.addition);\n"
    "\n"
    "  SELECT RAISE(IGNORE)\n"
    "  WHERE changes() > 0;\n"
    "END;";

inline void check(int code, sqlite3* db, const char* what) {
    if (code != SQLITE_OK && code != SQLITE_DONE && code != SQLITE_ROW) {
        std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
        std::exit(1);
    }
}

// The table, its indexes (the text index too when asked) and the trigger,
// then `rows` distinct entries, a second apart.
inline void fill(const std::filesystem::path& file, int rows, bool with_text_index = false) {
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
    // After the rows: the trigger's repeat check would slow the fill down.
    if (with_text_index) {
        check(sqlite3_exec(db, text_index, nullptr, nullptr, nullptr), db, "text index");
    }
    check(sqlite3_exec(db, trigger, nullptr, nullptr, nullptr), db, "trigger");
    sqlite3_close(db);
}

}  // namespace olix::bench
