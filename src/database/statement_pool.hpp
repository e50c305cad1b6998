#pragma once
// The threads that run the page's statements, apart from the async runtime's
// workers: a query that runs long holds one of these, never a worker that the
// other commands need. Long statements may hold all threads but one, the lane
// of the short ones, and they take turns with the statements waiting behind
// them, so the page's statements keep answering while endless queries run and
// more of them keep coming.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "common/error.hpp"
#include "database/database.hpp"

namespace olix {

class StatementPool {
public:
    using Job = std::move_only_function<void()>;
    using Refuse = std::move_only_function<void(const Error&)>;

    // Enough for the page's few overlapping statements (a capture's insert, a
    // page and its count) next to a long one.
    static constexpr std::size_t default_threads = 4;

    explicit StatementPool(std::size_t threads = default_threads, StatementLimits limits = {});
    ~StatementPool();  // runs what is queued, then joins
    StatementPool(const StatementPool&) = delete;
    StatementPool& operator=(const StatementPool&) = delete;

    // Runs job on one of the threads; false when the pool is shutting down.
    // A statement that has waited limits().refuse_after for a thread is
    // dropped instead and its refuse called with the reason, then and there,
    // so that every one is answered soon however many keep coming.
    bool spawn(Job job, Refuse refuse);

    // The limits for a statement run on these threads.
    const StatementLimits& limits() const { return limits_; }

private:
    using Clock = LongSlots::Clock;
    struct Waiting {
        Job job;
        Refuse refuse;
        Clock::time_point since;
    };

    void work();
    void refuse_when_due();
    // These two under mutex_; trim hands back the statements it took out of
    // the line, to be refused (and let go) once mutex_ is.
    void tell_first_waiting();
    std::vector<Waiting> trim(Clock::time_point now);
    void tell_refused(std::vector<Waiting> refused) const;

    LongSlots long_slots_;
    StatementLimits limits_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable line_begun_;  // the line was empty and has one
    std::deque<Waiting> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;  // last, so that they are joined before the rest goes
};

}  // namespace olix
