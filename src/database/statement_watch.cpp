#include "database/statement_watch.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string_view>
#include <vector>

#include "database/database_file.hpp"

namespace olix {

namespace {

// Steps of SQLite's machine between two looks at the clock: well under a
// millisecond of work, and a cost too small to measure.
constexpr int steps_between_checks = 10000;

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

}  // namespace

Watch::~Watch() {
    if (attached_ != nullptr) {
        sqlite3_progress_handler(attached_, 0, nullptr, nullptr);
        sqlite3_set_authorizer(attached_, nullptr, nullptr);
    }
    if (holds_long_slot_) {
        limits_.long_slots->release();
    }
}

void Watch::attach(sqlite3* db) {
    attached_ = db;
    sqlite3_progress_handler(db, steps_between_checks, check, this);
    sqlite3_set_authorizer(db, authorize, this);
}

Error Watch::failure(sqlite3* db) const {
    switch (stop_) {
        case Stop::none:
            return sqlite_failure(db);
        case Stop::no_long_slot:
            return Error("refused: the statement ran past " + describe_time(limits_.long_after) +
                         " while too many other long statements were running");
        case Stop::gave_way:
            return Error("refused: the statement ran past " + describe_time(limits_.long_after) +
                         " while another waited " + describe_time(limits_.turn_after) +
                         " for a thread");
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
    return Error("refused: the statement ran longer than " + describe_time(limits_.running_time));
}

Error Watch::replaced_failure() {
    return Error("stopped: the next turn of its group replaced it");
}

int Watch::check(void* self) {
    return static_cast<Watch*>(self)->keeps_going() ? 0 : 1;
}

int Watch::authorize(void* self, int action, const char* first, const char* second, const char*,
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

bool Watch::keeps_going() {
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

}  // namespace olix
