#include "database/statement_pool.hpp"

#include <algorithm>
#include <exception>

#include "common/panic.hpp"

namespace olix {

namespace {
// One thread is always kept for short statements.
std::size_t threads_for(std::size_t threads) {
    return std::max<std::size_t>(threads, 2);
}
}  // namespace

StatementPool::StatementPool(std::size_t threads, StatementLimits limits)
    : long_slots_(static_cast<int>(threads_for(threads) - 1)), limits_(limits) {
    limits_.long_slots = &long_slots_;
    threads_.reserve(threads_for(threads));
    for (std::size_t i = 0; i < threads_for(threads); ++i) {
        threads_.emplace_back([this] { work(); });
    }
}

StatementPool::~StatementPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_all();
    for (auto& thread : threads_) {
        thread.join();
    }
}

bool StatementPool::spawn(Job job) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return false;
        }
        queue_.push_back(std::move(job));
    }
    ready_.notify_one();
    return true;
}

void StatementPool::work() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) {
                return;
            }
            // While the long statements hold every other thread, this one is
            // the short lane and takes the newest statement: the one waiting
            // longest may be one more endless query, and each of those holds
            // the lane until it is cut off. Otherwise the oldest goes first.
            if (long_slots_.all_taken()) {
                job = std::move(queue_.back());
                queue_.pop_back();
            } else {
                job = std::move(queue_.front());
                queue_.pop_front();
            }
        }
        try {
            job();
        } catch (const std::exception& failure) {
            panic(failure.what());
        } catch (...) {
            panic("a job of the statement pool threw");
        }
    }
}

}  // namespace olix
