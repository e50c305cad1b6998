#include "database/database.hpp"

#include <malloc.h>
#include <sqlite3.h>

#include <cctype>

#include "common/json_input.hpp"
#include "common/try.hpp"
#include "database/database_file.hpp"
#include "database/statement_watch.hpp"

namespace olix {

namespace {

// After a statement whose answer grew past this, the memory it took is given
// back to the system: the allocator keeps freed memory for the next one.
constexpr std::size_t trim_after_bytes = std::size_t{16} << 20;

// True when nothing but blanks and comments follows the first statement.
bool only_one_statement(sqlite3* db, const char* tail) {
    while (*tail != '\0') {
        sqlite3_stmt* raw = nullptr;
        const char* next = nullptr;
        if (sqlite3_prepare_v2(db, tail, -1, &raw, &next) != SQLITE_OK) {
            return false;
        }
        Statement rest(raw);
        if (rest) {
            return false;
        }
        if (next == tail) {
            break;
        }
        tail = next;
    }
    return true;
}

// True for a VACUUM statement: one that SQLite took as one statement and that
// begins with the keyword, after blanks and comments.
bool is_vacuum(std::string_view sql) {
    for (;;) {
        const std::size_t start = sql.find_first_not_of(" \t\n\r\f\v");
        if (start == std::string_view::npos) {
            return false;
        }
        sql.remove_prefix(start);
        if (sql.starts_with("--")) {
            const std::size_t end = sql.find('\n');
            sql.remove_prefix(end == std::string_view::npos ? sql.size() : end);
        } else if (sql.starts_with("/*")) {
            const std::size_t end = sql.find("*/", 2);
            sql.remove_prefix(end == std::string_view::npos ? sql.size() : end + 2);
        } else {
            break;
        }
    }
    constexpr std::string_view keyword = "vacuum";
    if (sql.size() < keyword.size() ||
        sqlite3_strnicmp(sql.data(), keyword.data(), static_cast<int>(keyword.size())) != 0) {
        return false;
    }
    const auto next =
        sql.size() > keyword.size() ? static_cast<unsigned char>(sql[keyword.size()]) : ' ';
    return std::isalnum(next) == 0 && next != '_' && next != '$' && next < 0x80;
}

// The data folder and the file checked, and a connection opened for the page's statements.
Result<Database> open_for_statements(const std::filesystem::path& data_dir,
                                     const StatementLimits& limits) {
    OLIX_TRY(check_data_dir(data_dir));
    const std::filesystem::path path = data_dir / database_file_name;
    OLIX_TRY(create_private_file(path));
    OLIX_TRY_AS(auto db, open_database(path, limits));
    // As many parameters as a call of the page may carry; SQLite as built
    // may bind more (Debian's 250,000).
    sqlite3_limit(db.get(), SQLITE_LIMIT_VARIABLE_NUMBER, static_cast<int>(json_list_limit));
    return db;
}

// Runs one statement on the connection, watched from its prepare to its
// last row, and hands each row to sink.add.
template <class Sink>
Result<> run_on(sqlite3* db, std::string_view query, const std::vector<std::string>& params,
                const StatementLimits& limits, Sink& sink) {
    Watch watch(limits);
    watch.attach(db);

    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db, query.data(), static_cast<int>(query.size()), &raw, &tail) !=
        SQLITE_OK) {
        return std::unexpected(watch.failure(db));
    }
    Statement statement(raw);
    if (!statement) {
        return {};  // blanks or comments only: nothing to run
    }
    const std::string rest(tail, static_cast<std::size_t>(query.data() + query.size() - tail));
    if (!only_one_statement(db, rest.c_str())) {
        return fail("refused: the query holds more than one statement");
    }

    // More than SQLite binds are no statement's parameters.
    const int bindable = sqlite3_limit(db, SQLITE_LIMIT_VARIABLE_NUMBER, -1);
    if (params.size() > static_cast<std::size_t>(bindable)) {
        return fail("refused: " + std::to_string(params.size()) +
                    " parameters, more than SQLite binds (" + std::to_string(bindable) + ")");
    }
    // A history that VACUUM rebuilds gives back the space of what is
    // deleted from then on, as a new one does; the setting is the connection's.
    if (is_vacuum(query)) {
        sqlite3_exec(db, "PRAGMA auto_vacuum=INCREMENTAL", nullptr, nullptr, nullptr);
    }
    watch.running();
    const int placeholders = sqlite3_bind_parameter_count(statement.get());
    for (int i = 0; i < placeholders && i < static_cast<int>(params.size()); ++i) {
        const std::string& value = params[static_cast<std::size_t>(i)];
        if (sqlite3_bind_text64(statement.get(), i + 1, value.data(), value.size(),
                                SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK) {
            return std::unexpected(sqlite_failure(db));
        }
    }

    for (;;) {
        const int step = sqlite3_step(statement.get());
        if (step == SQLITE_DONE) {
            return {};
        }
        if (step != SQLITE_ROW) {
            return std::unexpected(watch.failure(db));
        }
        if (!sink.add(statement.get(), sqlite3_column_count(statement.get()))) {
            return fail(sink.refusal());
        }
    }
}

Result<> refuse_nul(std::string_view query) {
    // SQLite reads a statement up to its first NUL and would never see the rest.
    if (query.find('\0') != std::string_view::npos) {
        return fail("refused: the query holds a NUL character");
    }
    return {};
}

// Runs one statement on a connection of its own and hands each row to sink.add.
template <class Sink>
Result<> run_statement(const std::filesystem::path& data_dir, std::string_view query,
                       const std::vector<std::string>& params, const StatementLimits& limits,
                       Sink& sink) {
    OLIX_TRY(refuse_nul(query));
    // One replaced while it waited for a thread is not begun.
    if (Watch::replaced(limits)) {
        return std::unexpected(Watch::replaced_failure());
    }
    OLIX_TRY_AS(const auto db, open_for_statements(data_dir, limits));
    return run_on(db.get(), query, params, limits, sink);
}

// Runs the statement into a sink, and afterwards gives back to the system
// what a large one took: the allocator would keep it for the next statement.
template <class Sink>
Result<> run_and_trim(const std::filesystem::path& data_dir, std::string_view query,
                      const std::vector<std::string>& params, const StatementLimits& limits,
                      Sink& sink) {
    Result<> done = run_statement(data_dir, query, params, limits, sink);
    if (sink.size() >= trim_after_bytes) {
        // A refused answer goes first; a sent one is held until it is sent.
        if (!done) {
            sink.drop();
        }
        malloc_trim(0);
    }
    return done;
}

}  // namespace

Result<Rows> execute(const std::filesystem::path& data_dir, std::string_view query,
                     const std::vector<std::string>& params, const StatementLimits& limits) {
    RowList rows(limits.answer_bytes);
    OLIX_TRY(run_and_trim(data_dir, query, params, limits, rows));
    return rows.take();
}

Result<std::string> execute_json(const std::filesystem::path& data_dir, std::string_view query,
                                 const std::vector<std::string>& params,
                                 const StatementLimits& limits) {
    JsonRows rows(limits.answer_bytes, limits.answer_budget);
    OLIX_TRY(run_and_trim(data_dir, query, params, limits, rows));
    return rows.take();
}

Result<std::string> execute_each_json(const std::filesystem::path& data_dir,
                                      const std::vector<std::string>& queries,
                                      const StatementLimits& limits) {
    for (const std::string& query : queries) {
        OLIX_TRY(refuse_nul(query));
    }
    OLIX_TRY_AS(const auto db, open_for_statements(data_dir, limits));
    std::string answer = "[";
    const std::vector<std::string> no_params;
    for (const std::string& query : queries) {
        // The whole answer stays under the cap of one.
        const std::size_t room =
            limits.answer_bytes > answer.size() + 1 ? limits.answer_bytes - answer.size() - 1 : 0;
        JsonRows rows(room, limits.answer_budget);
        OLIX_TRY(run_on(db.get(), query, no_params, limits, rows));
        if (answer.size() > 1) {
            answer += ',';
        }
        answer += rows.take();
    }
    answer += ']';
    return answer;
}

}  // namespace olix
