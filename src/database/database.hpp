#pragma once
// The page's one way into its database: run one SQL statement on olix.db with
// positional text parameters and answer every cell as text.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <semaphore>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"

struct sqlite3_stmt;

namespace olix {

using Row = std::vector<std::string>;
using Rows = std::vector<Row>;

inline constexpr std::string_view database_file_name = "olix.db";

// How far one statement may go before it is stopped with an error. The
// defaults sit far above what the page's own statements need (ten rows of a
// page, a count, the application names; a page of ten 4K screenshots held as
// base64 is some 130 MB) and only stop a query that would otherwise grow or
// run without end.
struct StatementLimits {
    // The memory the rows take: their cells' text and their bookkeeping. No
    // single value may be larger either.
    std::size_t answer_bytes = std::size_t{256} << 20;
    std::chrono::milliseconds running_time = std::chrono::seconds(30);
    // A statement running longer than this holds one of long_slots while it
    // goes on, and is stopped when none is free, so that long statements
    // never take every thread from the short ones. Null: no such bound.
    std::chrono::milliseconds long_after = std::chrono::seconds(1);
    std::counting_semaphore<>* long_slots = nullptr;
};

// Opens <data_dir>/olix.db afresh (creating the directory and the file when
// missing), runs the statement with params bound as TEXT to ?1, ?2, …, reads
// every row and closes the connection again.
Result<Rows> execute(const std::filesystem::path& data_dir, std::string_view query,
                     const std::vector<std::string>& params, const StatementLimits& limits = {});

// The cells of the current row: integers as decimal text, reals as SQLite's
// own text form, text and blobs up to their first NUL, NULL and anything that
// is not valid UTF-8 as empty text.
Row collect_row_cells(sqlite3_stmt* statement, int column_count);

// A result as the page receives it: a JSON list of lists of texts.
std::string rows_to_json(const Rows& rows);

}  // namespace olix
