#pragma once
// Bytes that many holders share under one bound, taken and given back from
// any thread: so that clients together, not only one by one, stay within what
// the process may hold for them.

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace olix {

class ByteBudget {
public:
    explicit ByteBudget(std::size_t limit) : limit_(limit) {}
    ByteBudget(const ByteBudget&) = delete;
    ByteBudget& operator=(const ByteBudget&) = delete;

    // Takes `bytes` when they fit beside what is taken already.
    bool take(std::size_t bytes) {
        std::size_t used = used_.load();
        do {
            if (bytes > limit_ - used) {
                return false;
            }
        } while (!used_.compare_exchange_weak(used, used + bytes));
        return true;
    }
    void give_back(std::size_t bytes) { used_.fetch_sub(bytes); }

    std::size_t limit() const { return limit_; }
    std::size_t used() const { return used_.load(); }

private:
    const std::size_t limit_;
    std::atomic<std::size_t> used_{0};
};

// The answers of every call, from their making until they are sent.
class AnswerBudget final : public ByteBudget {
public:
    static constexpr std::size_t default_limit = std::size_t{512} << 20;
    explicit AnswerBudget(std::size_t limit = default_limit) : ByteBudget(limit) {}

    // The refusal of an answer that does not fit.
    std::string refusal() const {
        return "refused: the answers waiting to be sent would be larger than " +
               std::to_string(limit() >> 20) + " MiB";
    }
};

// Bytes taken from a budget for as long as this lives.
class BudgetHold {
public:
    BudgetHold() = default;
    // Nothing when they do not fit.
    static std::optional<BudgetHold> take(std::shared_ptr<ByteBudget> budget, std::size_t bytes) {
        if (!budget->take(bytes)) {
            return std::nullopt;
        }
        return BudgetHold(std::move(budget), bytes);
    }
    BudgetHold(BudgetHold&& other) noexcept
        : budget_(std::move(other.budget_)), bytes_(std::exchange(other.bytes_, 0)) {}
    BudgetHold& operator=(BudgetHold&& other) noexcept {
        if (this != &other) {
            reset();
            budget_ = std::move(other.budget_);
            bytes_ = std::exchange(other.bytes_, 0);
        }
        return *this;
    }
    BudgetHold(const BudgetHold&) = delete;
    BudgetHold& operator=(const BudgetHold&) = delete;
    ~BudgetHold() { reset(); }

    std::size_t bytes() const { return bytes_; }
    void reset() {
        if (budget_) {
            budget_->give_back(std::exchange(bytes_, 0));
            budget_.reset();
        }
    }

private:
    BudgetHold(std::shared_ptr<ByteBudget> budget, std::size_t bytes)
        : budget_(std::move(budget)), bytes_(bytes) {}

    std::shared_ptr<ByteBudget> budget_;
    std::size_t bytes_ = 0;
};

}  // namespace olix
