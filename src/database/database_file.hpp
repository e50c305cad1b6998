#pragma once
// Opening olix.db for one statement: the data folder and the file made private
// and checked, the connection opened in the mode the file allows, and SQLite's
// failures told in words.

#include <filesystem>
#include <memory>

#include "common/error.hpp"
#include "database/statement_limits.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace olix {

struct CloseDatabase {
    void operator()(sqlite3* db) const;
};
struct FinalizeStatement {
    void operator()(sqlite3_stmt* statement) const;
};
using Database = std::unique_ptr<sqlite3, CloseDatabase>;
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

// The connection's last failure, or the full disk behind it.
Error sqlite_failure(sqlite3* db);

// The data folder made or checked, and the history's files beside it. A
// folder that was made private meanwhile is logged here: this runs long after
// the start, which already checked it once.
Result<> check_data_dir(const std::filesystem::path& data_dir);

// Creates the file private to the user before SQLite does, which would use 0644;
// SQLite gives its -wal and -shm files the same mode as the database. What
// already has the name must be the user's own and no link, as SQLite follows
// links; anything else of the user's is left to SQLite, which says in its own
// words when it cannot open it (a directory, say).
Result<> create_private_file(const std::filesystem::path& path);

// A connection to the file at path under the statement's limits: written,
// only read, or read as it stands, as the file and its folder allow. A new
// file is turned to WAL with incremental auto-vacuum.
Result<Database> open_database(const std::filesystem::path& path, const StatementLimits& limits);

}  // namespace olix
