#pragma once
// A value set at most once. An initialiser that fails leaves the cell empty,
// so a later caller may try again.

#include <atomic>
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
    // racing here wait for the one that runs.
    template <class Init>
    Result<const T*> get_or_try_init(Init&& init) {
        if (const T* value = get()) {
            return value;
        }
        std::lock_guard lock(mutex_);
        if (!ready_.load(std::memory_order_relaxed)) {
            OLIX_TRY_AS(T made, std::forward<Init>(init)());
            value_.emplace(std::move(made));
            ready_.store(true, std::memory_order_release);
        }
        return &*value_;
    }

private:
    std::mutex mutex_;
    std::atomic<bool> ready_{false};
    std::optional<T> value_;
};

}  // namespace olix
