#include "database/database.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>

#include "common/json_writer.hpp"
#include "common/private_dir.hpp"
#include "common/text.hpp"
#include "common/try.hpp"

namespace olix {

namespace {

constexpr int busy_timeout_ms = 5000;
// Steps of SQLite's machine between two looks at the clock: well under a
// millisecond of work, and a cost too small to measure.
constexpr int steps_between_checks = 10000;

using Clock = std::chrono::steady_clock;

struct CloseDatabase {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct FinalizeStatement {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Database = std::unique_ptr<sqlite3, CloseDatabase>;
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

Error sqlite_failure(sqlite3* db) {
    return Error(std::string("SQLite failure: `") + sqlite3_errmsg(db) + "`");
}

// Creates the file private to the user before SQLite does, which would use 0644;
// SQLite gives its -wal and -shm files the same mode as the database. Whatever
// already has the name is left to SQLite, which says in its own words when it
// cannot open it (a directory, say).
Result<> create_private_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST) {
            return {};
        }
        return std::unexpected(os_error(errno));
    }
    ::close(fd);
    return {};
}

void refuse_tokenizer(sqlite3_context* context, int, sqlite3_value**) {
    sqlite3_result_error(context, "fts3_tokenizer() is switched off", -1);
}

// fts3_tokenizer() hands out and takes raw pointers. Switching it off in the
// connection's configuration leaves it open to a pointer bound as a parameter,
// so both forms are replaced by one that only refuses; full-text tables with
// the built-in tokenizers do not go through it.
Result<> switch_off_tokenizer(sqlite3* db) {
    for (const int arguments : {1, 2}) {
        if (sqlite3_create_function(db, "fts3_tokenizer", arguments, SQLITE_UTF8, nullptr,
                                    refuse_tokenizer, nullptr, nullptr) != SQLITE_OK) {
            return std::unexpected(sqlite_failure(db));
        }
    }
    return {};
}

Result<Database> open_database(const std::filesystem::path& path, const StatementLimits& limits) {
    sqlite3* raw = nullptr;
    const int opened =
        sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    Database db(raw);
    if (opened != SQLITE_OK) {
        if (!db) {
            return fail("SQLite failure: `out of memory`");
        }
        return std::unexpected(sqlite_failure(db.get()));
    }
    // No statement of the page may reach another database file.
    sqlite3_limit(db.get(), SQLITE_LIMIT_ATTACHED, 0);
    // No single value may outgrow the answer: SQLite would build it whole first.
    sqlite3_limit(db.get(), SQLITE_LIMIT_LENGTH,
                  static_cast<int>(std::min<std::size_t>(limits.answer_bytes, INT_MAX)));
    OLIX_TRY(switch_off_tokenizer(db.get()));
    sqlite3_busy_timeout(db.get(), busy_timeout_ms);
    // WAL lets a capture's insert and the page's queries overlap; the mode is
    // stored in the file, so after the first call this only reads it.
    // The connection lives for one statement, so a large page cache only costs
    // fresh memory to fill: a small one, reused while a statement scans (the
    // count query over the whole history), is several times faster.
    if (sqlite3_exec(db.get(), "PRAGMA journal_mode=WAL; PRAGMA cache_size=100", nullptr, nullptr,
                     nullptr) != SQLITE_OK) {
        return std::unexpected(sqlite_failure(db.get()));
    }
    return db;
}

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

std::string describe_bytes(std::size_t bytes) {
    constexpr std::size_t mib = std::size_t{1} << 20;
    if (bytes >= mib && bytes % mib == 0) {
        return std::to_string(bytes / mib) + " MiB";
    }
    constexpr std::size_t kib = std::size_t{1} << 10;
    if (bytes >= kib && bytes % kib == 0) {
        return std::to_string(bytes / kib) + " KiB";
    }
    return std::to_string(bytes) + " bytes";
}

std::string describe_time(std::chrono::milliseconds time) {
    if (time.count() % 1000 == 0) {
        return std::to_string(time.count() / 1000) + " s";
    }
    return std::to_string(time.count()) + " ms";
}

// Watches one statement from SQLite's progress handler and says why it was
// stopped. It gives back its long slot when the call ends.
class Watch {
public:
    enum class Stop { none, running_time, no_long_slot };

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

    void attach(sqlite3* db) { sqlite3_progress_handler(db, steps_between_checks, check, this); }

    // Why a call into SQLite failed: the watch's reason when it stopped the
    // statement, else SQLite's own message.
    Error failure(sqlite3* db) const {
        if (stop_ == Stop::none) {
            return sqlite_failure(db);
        }
        if (stop_ == Stop::no_long_slot) {
            return Error("refused: the statement ran past " + describe_time(limits_.long_after) +
                         " while too many other long statements were running");
        }
        return Error("refused: the statement ran longer than " +
                     describe_time(limits_.running_time));
    }

private:
    // Nonzero interrupts the statement.
    static int check(void* self) { return static_cast<Watch*>(self)->keeps_going() ? 0 : 1; }

    bool keeps_going() {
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
        return true;
    }

    const StatementLimits& limits_;
    Clock::time_point long_from_;
    Clock::time_point deadline_;
    bool holds_long_slot_ = false;
    Stop stop_ = Stop::none;
};

// About what a row takes in memory, for the answer's cap.
std::size_t row_bytes(const Row& row) {
    std::size_t bytes = sizeof(Row);
    for (const auto& cell : row) {
        bytes += sizeof(std::string) + cell.size();
    }
    return bytes;
}

std::string cut_at_nul(const char* bytes, int size) {
    if (bytes == nullptr || size <= 0) {
        return {};
    }
    const auto length = static_cast<std::size_t>(size);
    const void* nul = std::memchr(bytes, '\0', length);
    std::string text(bytes, nul != nullptr ? static_cast<const char*>(nul) - bytes : length);
    if (!is_valid_utf8(text)) {
        return {};
    }
    return text;
}

}  // namespace

Row collect_row_cells(sqlite3_stmt* statement, int column_count) {
    Row cells;
    cells.reserve(static_cast<std::size_t>(column_count));
    for (int i = 0; i < column_count; ++i) {
        switch (sqlite3_column_type(statement, i)) {
            case SQLITE_NULL:
                cells.emplace_back();
                break;
            case SQLITE_BLOB: {
                const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, i));
                cells.push_back(cut_at_nul(bytes, sqlite3_column_bytes(statement, i)));
                break;
            }
            default: {
                // INTEGER and REAL come back in SQLite's own text form, the
                // same text that CAST(value AS TEXT) gives.
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
                cells.push_back(cut_at_nul(text, sqlite3_column_bytes(statement, i)));
            }
        }
    }
    return cells;
}

Result<Rows> execute(const std::filesystem::path& data_dir, std::string_view query,
                     const std::vector<std::string>& params, const StatementLimits& limits) {
    // SQLite reads a statement up to its first NUL and would never see the rest.
    if (query.find('\0') != std::string_view::npos) {
        return fail("refused: the query holds a NUL character");
    }
    OLIX_TRY(create_private_dirs(data_dir));
    const std::filesystem::path path = data_dir / database_file_name;
    OLIX_TRY(create_private_file(path));
    Watch watch(limits);
    OLIX_TRY_AS(const auto db, open_database(path, limits));
    watch.attach(db.get());

    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db.get(), query.data(), static_cast<int>(query.size()), &raw, &tail) !=
        SQLITE_OK) {
        return std::unexpected(watch.failure(db.get()));
    }
    Statement statement(raw);
    if (!statement) {
        return Rows{};  // blanks or comments only: nothing to run
    }
    const std::string rest(tail, static_cast<std::size_t>(query.data() + query.size() - tail));
    if (!only_one_statement(db.get(), rest.c_str())) {
        return fail("refused: the query holds more than one statement");
    }

    const int placeholders = sqlite3_bind_parameter_count(statement.get());
    for (int i = 0; i < placeholders && i < static_cast<int>(params.size()); ++i) {
        const std::string& value = params[static_cast<std::size_t>(i)];
        if (sqlite3_bind_text64(statement.get(), i + 1, value.data(), value.size(),
                                SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK) {
            return std::unexpected(sqlite_failure(db.get()));
        }
    }

    Rows rows;
    std::size_t answer_bytes = 0;
    for (;;) {
        const int step = sqlite3_step(statement.get());
        if (step == SQLITE_DONE) {
            return rows;
        }
        if (step != SQLITE_ROW) {
            return std::unexpected(watch.failure(db.get()));
        }
        rows.push_back(collect_row_cells(statement.get(), sqlite3_column_count(statement.get())));
        answer_bytes += row_bytes(rows.back());
        if (answer_bytes > limits.answer_bytes) {
            return fail("refused: the answer is larger than " +
                        describe_bytes(limits.answer_bytes));
        }
    }
}

std::string rows_to_json(const Rows& rows) {
    JsonWriter out;
    out.begin_array();
    for (const auto& row : rows) {
        out.begin_array();
        for (const auto& cell : row) {
            out.string(cell);
        }
        out.end_array();
    }
    out.end_array();
    return out.take();
}

}  // namespace olix
