#pragma once
// The page's one way into its database: run one SQL statement on olix.db with
// positional text parameters and answer every cell as text.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "database/answer_rows.hpp"
#include "database/statement_limits.hpp"

namespace olix {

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

// Runs the statements, without parameters, one after another on one connection and answers a JSON
// list of each one's rows. The first that fails ends the call with its own
// failure; what the ones before it did stays, but for a transaction they
// began and did not end, which closing the connection rolls back.
Result<std::string> execute_each_json(const std::filesystem::path& data_dir,
                                      const std::vector<std::string>& queries,
                                      const StatementLimits& limits = {});

}  // namespace olix
