#pragma once
// The threads that run the page's statements, apart from the async runtime's
// workers: a query that runs long holds one of these, never a worker that the
// other commands need. Long statements may hold all threads but one, the lane
// of the short ones, so the page's statements keep answering while endless
// queries run, however many more of them wait.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "database/database.hpp"

namespace olix {

class StatementPool {
public:
    using Job = std::move_only_function<void()>;

    // Enough for the page's few overlapping statements (a capture's insert, a
    // page and its count) next to a long one.
    static constexpr std::size_t default_threads = 4;

    explicit StatementPool(std::size_t threads = default_threads, StatementLimits limits = {});
    ~StatementPool();  // runs what is queued, then joins
    StatementPool(const StatementPool&) = delete;
    StatementPool& operator=(const StatementPool&) = delete;

    // Runs job on one of the threads; false when the pool is shutting down.
    bool spawn(Job job);

    // The limits for a statement run on these threads.
    const StatementLimits& limits() const { return limits_; }

private:
    void work();

    LongSlots long_slots_;
    StatementLimits limits_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Job> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;  // last, so that they are joined before the rest goes
};

}  // namespace olix
