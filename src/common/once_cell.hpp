#pragma once
// A value set at most once. An initialiser that fails leaves the cell empty,
// so a later caller may try again.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

#include "common/error.hpp"
#include "common/try.hpp"

namespace olix {

template <class T>
class OnceCell {
public:
    const T* get() const { return ready_.load(std::memory_order_acquire) ? &*value_ : nullptr; }

    // Stores the value unless the cell is already set; true when it was stored.
    bool set(T value) {
        std::lock_guard lock(mutex_);
        if (ready_.load(std::memory_order_relaxed)) {
            return false;
        }
        value_.emplace(std::move(value));
        ready_.store(true, std::memory_order_release);
        return true;
    }

    // Runs init (returning Result<T>) only while the cell is empty; callers
    // racing here wait for the one that runs, and when it fails the next of
    // them runs its own.
    template <class Init>
    Result<const T*> get_or_try_init(Init&& init) {
        return init_once(std::forward<Init>(init), false);
    }

    // The same, but callers that arrive while an initialiser runs take its
    // outcome, its failure included: one slow attempt that fails is not made
    // again by each of them in turn. A caller that comes after a failure
    // tries again.
    template <class Init>
    Result<const T*> get_or_share_init(Init&& init) {
        return init_once(std::forward<Init>(init), true);
    }

private:
    template <class Init>
    Result<const T*> init_once(Init&& init, bool share_failure) {
        if (const T* value = get()) {
            return value;
        }
        std::unique_lock lock(mutex_);
        while (running_) {
            const std::uint64_t awaited = attempts_;
            ended_.wait(lock, [&] { return attempts_ != awaited; });
            if (ready_.load(std::memory_order_relaxed)) {
                return &*value_;
            }
            if (share_failure && last_failure_) {
                return std::unexpected(*last_failure_);
            }
        }
        if (ready_.load(std::memory_order_relaxed)) {
            return &*value_;
        }
        // The initialiser runs without the lock, so that the others can wait
        // for its end and then read its outcome.
        running_ = true;
        lock.unlock();
        Attempt attempt(*this);
        Result<T> made = std::forward<Init>(init)();
        lock.lock();
        attempt.finished = true;
        end_attempt(made ? std::nullopt : std::optional<Error>(made.error()));
        if (made && !ready_.load(std::memory_order_relaxed)) {
            value_.emplace(std::move(*made));
            ready_.store(true, std::memory_order_release);
        }
        ended_.notify_all();
        if (ready_.load(std::memory_order_relaxed)) {
            return &*value_;
        }
        return std::unexpected(std::move(made.error()));
    }

    // Called with the lock held.
    void end_attempt(std::optional<Error> failure) {
        running_ = false;
        ++attempts_;
        last_failure_ = std::move(failure);
    }

    // Ends an attempt whose initialiser left by an exception, so that the
    // callers waiting for it do not wait for ever.
    struct Attempt {
        explicit Attempt(OnceCell& owner) : cell(owner) {}
        ~Attempt() {
            if (!finished) {
                {
                    std::lock_guard lock(cell.mutex_);
                    cell.end_attempt(Error("the initialiser ended abnormally"));
                }
                cell.ended_.notify_all();
            }
        }
        OnceCell& cell;
        bool finished = false;
    };

    std::mutex mutex_;
    std::condition_variable ended_;
    bool running_ = false;
    std::uint64_t attempts_ = 0;
    std::optional<Error> last_failure_;
    std::atomic<bool> ready_{false};
    std::optional<T> value_;
};

}  // namespace olix
