#pragma once
// A mutex around a value that remembers when a holder failed (an exception
// left the scope of its guard). Later lockers are then refused with a fixed
// text, or may take the value as it is when that suits them.

#include <exception>
#include <mutex>
#include <utility>

#include "common/error.hpp"

namespace olix {

inline constexpr const char* poisoned_lock_text = "poisoned lock: another task failed inside";

template <class T>
class PoisonMutex {
public:
    class Guard {
    public:
        Guard(Guard&& other) noexcept
            : owner_(std::exchange(other.owner_, nullptr)),
              lock_(std::move(other.lock_)),
              exceptions_(other.exceptions_) {}
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        Guard& operator=(Guard&&) = delete;
        ~Guard() {
            if (owner_ != nullptr && std::uncaught_exceptions() > exceptions_) {
                owner_->poisoned_ = true;
            }
        }

        T& operator*() const { return owner_->value_; }
        T* operator->() const { return &owner_->value_; }

    private:
        friend class PoisonMutex;
        Guard(PoisonMutex* owner, std::unique_lock<std::mutex> lock)
            : owner_(owner), lock_(std::move(lock)), exceptions_(std::uncaught_exceptions()) {}

        PoisonMutex* owner_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_;
    };

    PoisonMutex() = default;
    explicit PoisonMutex(T value) : value_(std::move(value)) {}

    // Refuses a poisoned value; the lock is released again before returning.
    Result<Guard> lock() {
        std::unique_lock lock(mutex_);
        if (poisoned_) {
            return fail(poisoned_lock_text);
        }
        return Guard(this, std::move(lock));
    }

    Guard lock_ignoring_poison() { return Guard(this, std::unique_lock(mutex_)); }

    bool is_poisoned() {
        std::lock_guard lock(mutex_);
        return poisoned_;
    }

private:
    std::mutex mutex_;
    bool poisoned_ = false;
    T value_{};
};

}  // namespace olix
