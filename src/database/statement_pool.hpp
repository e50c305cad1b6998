#pragma once
// The threads that run the page's statements, apart from the async runtime's
// workers: a query that runs long holds one of these, never a worker that the
// other commands need. Long statements may hold all threads but one, so the
// page's short statements keep answering while endless queries run.

#include <cstddef>
#include <semaphore>

#include "common/thread_pool.hpp"
#include "database/database.hpp"

namespace olix {

class StatementPool {
public:
    // Enough for the page's few overlapping statements (a capture's insert, a
    // page and its count) next to a long one.
    static constexpr std::size_t default_threads = 4;

    explicit StatementPool(std::size_t threads = default_threads, StatementLimits limits = {});
    StatementPool(const StatementPool&) = delete;
    StatementPool& operator=(const StatementPool&) = delete;

    // Runs job on one of the threads; false when the pool is shutting down.
    bool spawn(ThreadPool::Job job) { return threads_.spawn(std::move(job)); }

    // The limits for a statement run on these threads.
    const StatementLimits& limits() const { return limits_; }

private:
    std::counting_semaphore<> long_slots_;
    StatementLimits limits_;
    ThreadPool threads_;  // last, so that it is joined before the rest goes
};

}  // namespace olix
