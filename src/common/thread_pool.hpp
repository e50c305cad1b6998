#pragma once
// The async runtime of the back end: a pool of workers for the asynchronous
// commands and a separate blocking pool for long computations that a worker
// hands off. The blocking pool starts a thread whenever a job would otherwise
// wait behind jobs that are themselves waiting (for a lock, a download), and
// a thread idle for a while ends. A job that throws takes the fatal-error path.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "common/error.hpp"

namespace olix {

// How many threads a pool has: `kept` from the start and for good, more on
// demand up to `most` while jobs wait and no thread is free; such a thread
// ends after `idle_end` without a job.
struct PoolLimits {
    std::size_t kept = 0;
    std::size_t most = 0;
    std::chrono::milliseconds idle_end{10000};
};

class ThreadPool {
public:
    using Job = std::move_only_function<void()>;

    ThreadPool(std::string name, std::size_t threads);  // a fixed number
    ThreadPool(std::string name, PoolLimits limits);
    ~ThreadPool();  // runs what is queued, then joins
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // False when the pool is shutting down and the job was dropped.
    bool spawn(Job job);

    // The threads it has now.
    std::size_t threads() const;

private:
    void work();
    void start_thread();        // with the lock held
    bool retire_this_thread();  // with the lock held; false when it must stay

    std::string name_;
    PoolLimits limits_;
    mutable std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Job> queue_;
    std::size_t idle_ = 0;  // threads waiting for a job
    bool stopping_ = false;
    std::map<std::thread::id, std::thread> threads_;
};

class Runtime {
public:
    Runtime();
    Runtime(std::size_t workers, std::size_t blocking);  // a blocking pool of fixed size
    Runtime(std::size_t workers, PoolLimits blocking);

    // Starts a task on a worker; nothing waits for it.
    bool spawn(ThreadPool::Job task) { return workers_.spawn(std::move(task)); }

    // Starts a job on the blocking pool; nothing waits for it. False when the
    // pool is shutting down and the job was dropped.
    bool spawn_blocking_job(ThreadPool::Job job) { return blocking_.spawn(std::move(job)); }

    std::size_t blocking_threads() const { return blocking_.threads(); }

    // Runs work on the blocking pool and hands its value to done there, so
    // nothing waits for it: the caller returns at once and the answer goes out
    // through done. A job the pool no longer takes (it is shutting down) hands
    // done "task error: task was cancelled" on the calling thread.
    template <class Work, class Done>
    void spawn_blocking(Work work, Done done) {
        using Value = std::invoke_result_t<Work>;
        auto shared_done = std::make_shared<Done>(std::move(done));
        const bool spawned = blocking_.spawn([work = std::move(work), shared_done]() mutable {
            if constexpr (std::is_void_v<Value>) {
                work();
                (*shared_done)(Result<>{});
            } else {
                (*shared_done)(Result<Value>(work()));
            }
        });
        if (!spawned) {
            (*shared_done)(Result<Value>(fail("task error: task was cancelled")));
        }
    }

    // Runs work on the blocking pool and waits for its value. A job that could
    // not complete gives "task error: " and the reason.
    template <class Work>
    Result<std::invoke_result_t<Work>> run_blocking(Work work) {
        using Value = std::invoke_result_t<Work>;
        std::promise<Value> promise;
        std::future<Value> future = promise.get_future();
        blocking_.spawn([work = std::move(work), promise = std::move(promise)]() mutable {
            if constexpr (std::is_void_v<Value>) {
                work();
                promise.set_value();
            } else {
                promise.set_value(work());
            }
        });
        try {
            if constexpr (std::is_void_v<Value>) {
                future.get();
                return {};
            } else {
                return future.get();
            }
        } catch (const std::future_error&) {
            return fail("task error: task was cancelled");
        }
    }

private:
    ThreadPool blocking_;  // declared first so that it outlives the workers that wait on it
    ThreadPool workers_;
};

}  // namespace olix
