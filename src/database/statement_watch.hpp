#pragma once
// Watches one statement from SQLite's progress handler and its authorizer:
// stops it at its limits, when its turn is taken or a newer turn of its group
// replaced it, and where it would reach outside the database; and says why.

#include <string>

#include "common/error.hpp"
#include "database/statement_limits.hpp"

struct sqlite3;

namespace olix {

// It gives back its long slot when the call ends, and leaves the connection
// it watched, which may run the next statement under a watch of its own.
class Watch {
public:
    using Clock = LongSlots::Clock;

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
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    void attach(sqlite3* db);

    // The page's statement is prepared: what is authorized from now on comes
    // from SQLite's own work for it (VACUUM's copy, a pragma's table).
    void running() { running_ = true; }

    // Why a call into SQLite failed: the watch's reason when it stopped the
    // statement, else SQLite's own message.
    Error failure(sqlite3* db) const;

    bool replaced() const { return replaced(limits_); }
    // A statement under these limits replaced before its watch begins.
    static bool replaced(const StatementLimits& limits) {
        return limits.replaced != nullptr && limits.replaced->load(std::memory_order_relaxed);
    }
    static Error replaced_failure();

private:
    // Nonzero interrupts the statement.
    static int check(void* self);
    static int authorize(void* self, int action, const char* first, const char* second, const char*,
                         const char*);
    bool keeps_going();

    const StatementLimits& limits_;
    Clock::time_point long_from_;
    Clock::time_point deadline_;
    bool holds_long_slot_ = false;
    sqlite3* attached_ = nullptr;
    Stop stop_ = Stop::none;
    bool running_ = false;
    std::string pragma_;
    std::string value_;
};

}  // namespace olix
