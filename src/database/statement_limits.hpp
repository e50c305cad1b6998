#pragma once
// How far a statement may go, and the long slots through which the statement
// threads take turns: the pool sets them, each statement is watched by them.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <limits>

#include "common/byte_budget.hpp"

namespace olix {

// The threads that may go on with a statement past its first moments; the
// statement threads see whether all are taken to choose what runs next. It
// also carries since when the first statement in line has waited, so that a
// long one can give its thread up to it.
class LongSlots {
public:
    using Clock = std::chrono::steady_clock;

    explicit LongSlots(int count) : free_(count) {}
    LongSlots(const LongSlots&) = delete;
    LongSlots& operator=(const LongSlots&) = delete;

    bool try_acquire() {
        int free = free_.load();
        while (free > 0) {
            if (free_.compare_exchange_weak(free, free - 1)) {
                return true;
            }
        }
        return false;
    }
    void release() { free_.fetch_add(1); }
    bool all_taken() const { return free_.load() <= 0; }

    // Set by the pool whenever another statement comes first in line.
    void first_waiting_since(Clock::time_point since) {
        first_waiting_.store(since.time_since_epoch().count());
    }
    void none_waiting() { first_waiting_.store(none); }

    // True for one caller only once the first in line has waited `after`:
    // that caller gives its thread to it, and the first in line runs next.
    bool give_way(Clock::time_point now, std::chrono::milliseconds after) {
        Clock::rep since = first_waiting_.load();
        while (since != none && now - Clock::time_point(Clock::duration(since)) >= after) {
            if (first_waiting_.compare_exchange_weak(since, none)) {
                return true;
            }
        }
        return false;
    }
    // While statements wait: whether the first in line was given a thread.
    bool way_given() const { return first_waiting_.load() == none; }

private:
    static constexpr Clock::rep none = std::numeric_limits<Clock::rep>::max();

    std::atomic<int> free_;
    std::atomic<Clock::rep> first_waiting_{none};
};

// How far one statement may go before it is stopped with an error. The
// defaults sit far above what the page's own statements need (ten rows of a
// page, a count, the application names; a page of ten 4K screenshots held as
// base64 is some 130 MB) and only stop a query that would otherwise grow or
// run without end.
struct StatementLimits {
    // The answer as it is sent: the JSON text of the rows, with every escape.
    // No single value may be larger either.
    std::size_t answer_bytes = std::size_t{256} << 20;
    std::chrono::milliseconds running_time = std::chrono::seconds(30);
    // A statement running longer than this holds one of long_slots while it
    // goes on, and is stopped when none is free, so that long statements
    // never take every thread from the short ones; the page's own take a few
    // milliseconds. Null: no such bound.
    std::chrono::milliseconds long_after = std::chrono::milliseconds(250);
    LongSlots* long_slots = nullptr;
    // While statements wait for a thread, a long one is stopped once the first
    // in line has waited this long, and its thread takes that one: endless
    // queries that keep coming take turns with what waits behind them.
    std::chrono::milliseconds turn_after = std::chrono::milliseconds(500);
    // A statement that has waited this long for a thread is refused: the
    // threads do not keep up, and it would only wait longer.
    std::chrono::milliseconds refuse_after = std::chrono::seconds(1);
    // The answers of every statement at once, from their making until they
    // are sent, beyond the first MiB of each. Null: no such bound.
    AnswerBudget* answer_budget = nullptr;
    // How long a statement waits for another connection's lock on the file.
    std::chrono::milliseconds busy_wait = std::chrono::seconds(5);
    // Set once a newer statement of its group has come (StatementGroups):
    // the statement stops, or does not start. Null: it runs to its end.
    const std::atomic<bool>* replaced = nullptr;
};

}  // namespace olix
