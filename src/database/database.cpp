#include "database/database.hpp"

#include <malloc.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "common/json_input.hpp"
#include "common/try.hpp"
#include "database/database_file.hpp"

namespace olix {

namespace {

// Steps of SQLite's machine between two looks at the clock: well under a
// millisecond of work, and a cost too small to measure.
constexpr int steps_between_checks = 10000;
// After a statement whose answer grew past this, the memory it took is given
// back to the system: the allocator keeps freed memory for the next one.
constexpr std::size_t trim_after_bytes = std::size_t{16} << 20;

using Clock = std::chrono::steady_clock;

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

std::string describe_time(std::chrono::milliseconds time) {
    if (time.count() % 1000 == 0) {
        return std::to_string(time.count() / 1000) + " s";
    }
    return std::to_string(time.count()) + " ms";
}

// Pragmas that would reach outside the database: the folder of every later
// temporary file of the process.
bool reaches_outside(const char* pragma) {
    return pragma != nullptr && (sqlite3_stricmp(pragma, "temp_store_directory") == 0 ||
                                 sqlite3_stricmp(pragma, "data_store_directory") == 0);
}

// The pragmas that may be given a value, and the values each may take (none
// listed: any). The page sets its history's numbers, a journal mode that
// keeps a journal and incremental auto-vacuum, gives back free pages, and
// reads a table's columns; the reads that name a table or a count go with
// it. Any other value would change how the file is kept (writable_schema,
// journal_mode=OFF, secure_delete, ...) and is refused; a pragma without a
// value only reads, or acts within the file.
struct PragmaValues {
    std::string_view pragma;
    std::vector<std::string_view> values;
};

const std::vector<PragmaValues>& settable_pragmas() {
    static const std::vector<PragmaValues> pragmas = {
        {"user_version", {}},
        {"application_id", {}},
        {"journal_mode", {"wal", "delete", "truncate", "persist"}},
        {"auto_vacuum", {"incremental", "2"}},
        {"incremental_vacuum", {}},
        {"table_info", {}},
        {"table_xinfo", {}},
        {"index_list", {}},
        {"index_info", {}},
        {"index_xinfo", {}},
        {"integrity_check", {}},
        {"quick_check", {}},
    };
    return pragmas;
}

bool same_word(const char* text, std::string_view word) {
    return std::strlen(text) == word.size() &&
           sqlite3_strnicmp(text, word.data(), static_cast<int>(word.size())) == 0;
}

bool pragma_allowed(const char* pragma, const char* value) {
    if (value == nullptr) {
        return true;
    }
    for (const auto& [name, values] : settable_pragmas()) {
        if (same_word(pragma, name)) {
            return values.empty() || std::ranges::any_of(values, [value](std::string_view allowed) {
                       return same_word(value, allowed);
                   });
        }
    }
    return false;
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

// Watches one statement from SQLite's progress handler and its authorizer, and
// says why it was stopped. It gives back its long slot when the call ends.
class Watch {
public:
    enum class Stop {
        none,
        running_time,
        no_long_slot,
        gave_way,
        outside,
        pragma_value,
        attach,
        replaced
    };

    explicit Watch(const StatementLimits& limits, Clock::time_point started = Clock::now())
        : limits_(limits),
          long_from_(started + limits.long_after),
          deadline_(started + limits.running_time) {}
    ~Watch() {
        if (holds_long_slot_) {
            limits_.long_slots->release();
        }
    }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    void attach(sqlite3* db) {
        sqlite3_progress_handler(db, steps_between_checks, check, this);
        sqlite3_set_authorizer(db, authorize, this);
    }

    // The page's statement is prepared: what is authorized from now on comes
    // from SQLite's own work for it (VACUUM's copy, a pragma's table).
    void running() { running_ = true; }

    // Why a call into SQLite failed: the watch's reason when it stopped the
    // statement, else SQLite's own message.
    Error failure(sqlite3* db) const {
        switch (stop_) {
            case Stop::none:
                return sqlite_failure(db);
            case Stop::no_long_slot:
                return Error("refused: the statement ran past " +
                             describe_time(limits_.long_after) +
                             " while too many other long statements were running");
            case Stop::gave_way:
                return Error("refused: the statement ran past " +
                             describe_time(limits_.long_after) + " while another waited " +
                             describe_time(limits_.turn_after) + " for a thread");
            case Stop::outside:
                return Error("refused: PRAGMA " + pragma_ + " reaches outside the database");
            case Stop::pragma_value:
                return Error("refused: PRAGMA " + pragma_ + " = " + value_ +
                             " would change how the database is kept");
            case Stop::attach:
                return Error(std::string("refused: ") + (running_ ? "VACUUM INTO" : "ATTACH") +
                             " reaches outside the database");
            case Stop::replaced:
                return replaced_failure();
            case Stop::running_time:
                break;
        }
        return Error("refused: the statement ran longer than " +
                     describe_time(limits_.running_time));
    }

    bool replaced() const {
        return limits_.replaced != nullptr && limits_.replaced->load(std::memory_order_relaxed);
    }
    static Error replaced_failure() {
        return Error("stopped: the next turn of its group replaced it");
    }

private:
    // Nonzero interrupts the statement.
    static int check(void* self) { return static_cast<Watch*>(self)->keeps_going() ? 0 : 1; }

    static int authorize(void* self, int action, const char* first, const char* second, const char*,
                         const char*) {
        auto& watch = *static_cast<Watch*>(self);
        if (action == SQLITE_PRAGMA && reaches_outside(first)) {
            watch.stop_ = Stop::outside;
            watch.pragma_ = first;
            return SQLITE_DENY;
        }
        if (action == SQLITE_PRAGMA && !pragma_allowed(first, second)) {
            watch.stop_ = Stop::pragma_value;
            watch.pragma_ = first;
            watch.value_ = second;
            return SQLITE_DENY;
        }
        // Only VACUUM's own temporary copy, which has no file name: the page's
        // ATTACH and VACUUM INTO a file are refused.
        if (action == SQLITE_ATTACH && !(watch.running_ && first != nullptr && first[0] == '\0')) {
            watch.stop_ = Stop::attach;
            return SQLITE_DENY;
        }
        return SQLITE_OK;
    }

    bool keeps_going() {
        if (replaced()) {
            stop_ = Stop::replaced;
            return false;
        }
        const Clock::time_point now = Clock::now();
        if (now >= deadline_) {
            stop_ = Stop::running_time;
            return false;
        }
        if (limits_.long_slots != nullptr && !holds_long_slot_ && now >= long_from_) {
            if (!limits_.long_slots->try_acquire()) {
                stop_ = Stop::no_long_slot;
                return false;
            }
            holds_long_slot_ = true;
        }
        if (holds_long_slot_ && limits_.long_slots->give_way(now, limits_.turn_after)) {
            stop_ = Stop::gave_way;
            return false;
        }
        return true;
    }

    const StatementLimits& limits_;
    Clock::time_point long_from_;
    Clock::time_point deadline_;
    bool holds_long_slot_ = false;
    Stop stop_ = Stop::none;
    bool running_ = false;
    std::string pragma_;
    std::string value_;
};

// Runs one statement and hands each row to sink.add.
template <class Sink>
Result<> run_statement(const std::filesystem::path& data_dir, std::string_view query,
                       const std::vector<std::string>& params, const StatementLimits& limits,
                       Sink& sink) {
    // SQLite reads a statement up to its first NUL and would never see the rest.
    if (query.find('\0') != std::string_view::npos) {
        return fail("refused: the query holds a NUL character");
    }
    OLIX_TRY(check_data_dir(data_dir));
    const std::filesystem::path path = data_dir / database_file_name;
    OLIX_TRY(create_private_file(path));
    Watch watch(limits);
    // One replaced while it waited for a thread is not begun.
    if (watch.replaced()) {
        return std::unexpected(Watch::replaced_failure());
    }
    OLIX_TRY_AS(const auto db, open_database(path, limits));
    watch.attach(db.get());
    // As many parameters as a call of the page may carry; SQLite as built
    // may bind more (Debian's 250,000).
    sqlite3_limit(db.get(), SQLITE_LIMIT_VARIABLE_NUMBER, static_cast<int>(json_list_limit));

    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db.get(), query.data(), static_cast<int>(query.size()), &raw, &tail) !=
        SQLITE_OK) {
        return std::unexpected(watch.failure(db.get()));
    }
    Statement statement(raw);
    if (!statement) {
        return {};  // blanks or comments only: nothing to run
    }
    const std::string rest(tail, static_cast<std::size_t>(query.data() + query.size() - tail));
    if (!only_one_statement(db.get(), rest.c_str())) {
        return fail("refused: the query holds more than one statement");
    }

    // More than SQLite binds are no statement's parameters.
    const int bindable = sqlite3_limit(db.get(), SQLITE_LIMIT_VARIABLE_NUMBER, -1);
    if (params.size() > static_cast<std::size_t>(bindable)) {
        return fail("refused: " + std::to_string(params.size()) +
                    " parameters, more than SQLite binds (" + std::to_string(bindable) + ")");
    }
    // A history that VACUUM rebuilds gives back the space of what is
    // deleted from then on, as a new one does; the setting is the connection's.
    if (is_vacuum(query)) {
        sqlite3_exec(db.get(), "PRAGMA auto_vacuum=INCREMENTAL", nullptr, nullptr, nullptr);
    }
    watch.running();
    const int placeholders = sqlite3_bind_parameter_count(statement.get());
    for (int i = 0; i < placeholders && i < static_cast<int>(params.size()); ++i) {
        const std::string& value = params[static_cast<std::size_t>(i)];
        if (sqlite3_bind_text64(statement.get(), i + 1, value.data(), value.size(),
                                SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK) {
            return std::unexpected(sqlite_failure(db.get()));
        }
    }

    for (;;) {
        const int step = sqlite3_step(statement.get());
        if (step == SQLITE_DONE) {
            return {};
        }
        if (step != SQLITE_ROW) {
            return std::unexpected(watch.failure(db.get()));
        }
        if (!sink.add(statement.get(), sqlite3_column_count(statement.get()))) {
            return fail(sink.refusal());
        }
    }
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

}  // namespace olix
