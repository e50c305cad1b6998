#include "common/thread_pool.hpp"

#include <exception>

#include "common/panic.hpp"

namespace olix {

ThreadPool::ThreadPool(std::string name, std::size_t threads) : name_(std::move(name)) {
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) {
        threads_.emplace_back([this] { work(); });
    }
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_all();
    for (auto& thread : threads_) {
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
    }
    ready_.notify_one();
    return true;
}

void ThreadPool::work() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) {
                return;
            }
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        try {
            job();
        } catch (const std::exception& failure) {
            panic(failure.what());
        } catch (...) {
            panic("a job of the " + name_ + " pool threw");
        }
    }
}

namespace {
std::size_t default_workers() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores < 2 ? 2 : cores;
}
}  // namespace

Runtime::Runtime() : Runtime(default_workers(), 8) {}

Runtime::Runtime(std::size_t workers, std::size_t blocking)
    : blocking_("blocking", blocking), workers_("worker", workers) {}

}  // namespace olix
