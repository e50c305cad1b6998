#include "common/thread_pool.hpp"

#include <algorithm>
#include <exception>
#include <system_error>

#include "common/panic.hpp"

namespace olix {

ThreadPool::ThreadPool(std::string name, std::size_t threads)
    : ThreadPool(std::move(name), PoolLimits{threads, threads, {}}) {}

ThreadPool::ThreadPool(std::string name, PoolLimits limits)
    : name_(std::move(name)), limits_(limits) {
    limits_.most = std::max({limits_.most, limits_.kept, std::size_t{1}});
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < limits_.kept; ++i) {
        start_thread();
    }
}

ThreadPool::~ThreadPool() {
    std::map<std::thread::id, std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // From now on no thread retires, so the map holds every one.
        threads.swap(threads_);
    }
    ready_.notify_all();
    for (auto& [id, thread] : threads) {
        thread.join();
    }
}

bool ThreadPool::spawn(Job job) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return false;
        }
        queue_.push_back(std::move(job));
        // Every free thread has a job already: this one would wait.
        if (queue_.size() > idle_ && threads_.size() < limits_.most) {
            try {
                start_thread();
            } catch (const std::system_error&) {
                // The threads there are take it in turn; with none it is lost.
                if (threads_.empty()) {
                    queue_.pop_back();
                    return false;
                }
            }
        }
    }
    ready_.notify_one();
    return true;
}

std::size_t ThreadPool::threads() const {
    std::lock_guard lock(mutex_);
    return threads_.size();
}

void ThreadPool::start_thread() {
    std::thread thread([this] { work(); });
    const std::thread::id id = thread.get_id();
    threads_.emplace(id, std::move(thread));
    ++idle_;  // it looks at the queue before it waits
}

bool ThreadPool::retire_this_thread() {
    if (threads_.size() <= limits_.kept) {
        return false;
    }
    auto node = threads_.extract(std::this_thread::get_id());
    // Nothing joins it: after the lock is released it touches nothing of the pool.
    node.mapped().detach();
    --idle_;
    return true;
}

void ThreadPool::work() {
    std::unique_lock lock(mutex_);
    const auto has_work = [this] { return stopping_ || !queue_.empty(); };
    for (;;) {
        while (!has_work()) {
            if (threads_.size() <= limits_.kept) {
                ready_.wait(lock, has_work);
            } else if (!ready_.wait_for(lock, limits_.idle_end, has_work) && retire_this_thread()) {
                return;
            }
        }
        if (queue_.empty()) {
            --idle_;
            return;  // stopping, and nothing is left to run
        }
        Job job = std::move(queue_.front());
        queue_.pop_front();
        --idle_;
        lock.unlock();
        try {
            job();
            job = nullptr;  // what it holds goes before the lock is taken again
        } catch (const std::exception& failure) {
            panic(failure.what());
        } catch (...) {
            panic("a job of the " + name_ + " pool threw");
        }
        lock.lock();
        ++idle_;
    }
}

namespace {
std::size_t default_workers() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores < 2 ? 2 : cores;
}

// Jobs that wait (for the translator's lock, a transcription, a download)
// each get a thread, within a bound; none is kept while idle.
constexpr PoolLimits default_blocking{0, 512, std::chrono::seconds(10)};
}  // namespace

Runtime::Runtime() : Runtime(default_workers(), default_blocking) {}

Runtime::Runtime(std::size_t workers, std::size_t blocking)
    : Runtime(workers, PoolLimits{blocking, blocking, {}}) {}

Runtime::Runtime(std::size_t workers, PoolLimits blocking)
    : blocking_("blocking", blocking), workers_("worker", workers) {}

}  // namespace olix
