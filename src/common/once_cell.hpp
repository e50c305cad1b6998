#pragma once
// A value set at most once. An initialiser that fails leaves the cell empty,
// so a later caller may try again. Callers may wait for an initialiser in
// progress, or ask to be handed its outcome when it ends.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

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

    using Outcome = Result<const T*>;
    using Waiter = std::move_only_function<void(const Outcome&)>;
    using Job = std::move_only_function<void()>;

    // get_or_share_init without waiting: `then` is handed the value at once
    // when the cell is set, else the outcome of the initialiser that runs
    // now, else of the one this call starts by handing a job to `start`
    // (which answers an error when it cannot run it). Outside the first case
    // `then` runs on the thread that ends the attempt, so it should only
    // pass its work on.
    template <class Init, class Start>
    void when_initialised(Init init, Start&& start, Waiter then) {
        if (const T* value = get()) {
            then(Outcome(value));
            return;
        }
        std::unique_lock lock(mutex_);
        if (ready_.load(std::memory_order_relaxed)) {
            lock.unlock();
            then(Outcome(&*value_));
            return;
        }
        waiters_.push_back(std::move(then));
        if (running_) {
            return;
        }
        running_ = true;
        lock.unlock();
        Result<> started = std::forward<Start>(start)(
            Job([this, init = std::move(init)]() mutable { attempt(init); }));
        if (!started) {
            finish(std::unexpected(std::move(started.error())));
        }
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
        return attempt(init);
    }

    // Runs the initialiser of the attempt that the caller has begun, and ends it.
    template <class Init>
    Outcome attempt(Init& init) {
        Attempt guard(*this);
        Result<T> made = init();
        guard.finished = true;
        return finish(std::move(made));
    }

    // Ends the running attempt: stores what it made, wakes the callers that
    // wait and hands its outcome to the waiters.
    Outcome finish(Result<T> made) {
        Outcome outcome;
        std::vector<Waiter> waiters;
        {
            std::lock_guard lock(mutex_);
            running_ = false;
            ++attempts_;
            last_failure_ = made ? std::nullopt : std::optional<Error>(made.error());
            if (made && !ready_.load(std::memory_order_relaxed)) {
                value_.emplace(std::move(*made));
                ready_.store(true, std::memory_order_release);
            }
            outcome = ready_.load(std::memory_order_relaxed)
                          ? Outcome(&*value_)
                          : Outcome(std::unexpected(std::move(made.error())));
            waiters.swap(waiters_);
        }
        ended_.notify_all();
        for (Waiter& waiter : waiters) {
            waiter(outcome);
        }
        return outcome;
    }

    // Ends an attempt whose initialiser left by an exception, so that the
    // callers waiting for it do not wait for ever.
    struct Attempt {
        explicit Attempt(OnceCell& owner) : cell(owner) {}
        ~Attempt() {
            if (!finished) {
                cell.finish(std::unexpected(Error("the initialiser ended abnormally")));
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
    std::vector<Waiter> waiters_;
    std::atomic<bool> ready_{false};
    std::optional<T> value_;
};

}  // namespace olix
