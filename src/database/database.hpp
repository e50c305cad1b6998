#pragma once
// The page's one way into its database: run one SQL statement on olix.db with
// positional text parameters and answer every cell as text.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "database/statement_limits.hpp"

struct sqlite3_stmt;

namespace olix {

using Row = std::vector<std::string>;
using Rows = std::vector<Row>;

inline constexpr std::string_view database_file_name = "olix.db";

// Refuses the history when olix.db, or a file SQLite keeps beside it, is a
// link or another user's: SQLite would follow the link and write the history
// wherever it points.
Result<> check_history_files(const std::filesystem::path& data_dir);

// Opens <data_dir>/olix.db afresh (creating the directory and the file when
// missing), runs the statement with params bound as TEXT to ?1, ?2, …, reads
// every row and closes the connection again. Only a new, empty file is turned
// to WAL; any other is read and written in the mode it has, and one that
// cannot be written is read.
Result<Rows> execute(const std::filesystem::path& data_dir, std::string_view query,
                     const std::vector<std::string>& params, const StatementLimits& limits = {});

// The same, answering the rows as the page receives them (see rows_to_json),
// written straight from the engine's cells.
Result<std::string> execute_json(const std::filesystem::path& data_dir, std::string_view query,
                                 const std::vector<std::string>& params,
                                 const StatementLimits& limits = {});

// The cells of the current row: integers as decimal text, reals as SQLite's
// own text form, text and blobs up to their first NUL, NULL and anything that
// is not valid UTF-8 as empty text.
Row collect_row_cells(sqlite3_stmt* statement, int column_count);

// A result as the page receives it: a JSON list of lists of texts.
std::string rows_to_json(const Rows& rows);

}  // namespace olix
