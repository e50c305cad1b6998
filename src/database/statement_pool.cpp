#include "database/statement_pool.hpp"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

#include "common/panic.hpp"

namespace olix {

namespace {
// One thread is always kept for short statements.
std::size_t threads_for(std::size_t threads) {
    return std::max<std::size_t>(threads, 2);
}

std::string describe_wait(std::chrono::milliseconds time) {
    if (time.count() % 1000 == 0) {
        return std::to_string(time.count() / 1000) + " s";
    }
    return std::to_string(time.count()) + " ms";
}

template <typename Call>
void guarded(Call&& call) {
    try {
        call();
    } catch (const std::exception& failure) {
        panic(failure.what());
    } catch (...) {
        panic("a job of the statement pool threw");
    }
}
}  // namespace

StatementPool::StatementPool(std::size_t threads, StatementLimits limits, PictureLimits pictures)
    : long_slots_(static_cast<int>(threads_for(threads) - 1)),
      limits_(limits),
      picture_limits_(pictures) {
    limits_.long_slots = &long_slots_;
    const std::size_t picture_threads = std::max<std::size_t>(picture_limits_.threads, 1);
    threads_.reserve(threads_for(threads) + picture_threads + 1);
    for (std::size_t i = 0; i < threads_for(threads); ++i) {
        threads_.emplace_back([this] { work(); });
    }
    for (std::size_t i = 0; i < picture_threads; ++i) {
        threads_.emplace_back([this] { draw(); });
    }
    threads_.emplace_back([this] { refuse_when_due(); });
}

StatementPool::~StatementPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    ready_.notify_all();
    picture_ready_.notify_all();
    line_begun_.notify_all();
    for (auto& thread : threads_) {
        thread.join();
    }
}

bool StatementPool::spawn(Job job, Refuse refuse) {
    Refused refused;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return false;
        }
        const auto now = Clock::now();
        refused = trim(now);
        queue_.push_back({std::move(job), std::move(refuse), now});
        if (queue_.size() == 1) {
            tell_first_waiting();
            line_begun_.notify_one();
        }
    }
    ready_.notify_one();
    tell_refused(std::move(refused));
    return true;
}

bool StatementPool::spawn_picture(Job job, Refuse refuse) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) {
            return false;
        }
        if (pictures_.size() < picture_limits_.most_waiting) {
            pictures_.push_back({std::move(job), std::move(refuse), Clock::now()});
            if (pictures_.size() == 1) {
                line_begun_.notify_one();
            }
            picture_ready_.notify_one();
            return true;
        }
    }
    const Error reason("refused: " + std::to_string(picture_limits_.most_waiting) +
                       " pictures wait for a thread already");
    guarded([&] { refuse(reason); });
    return true;
}

void StatementPool::tell_first_waiting() {
    if (queue_.empty()) {
        long_slots_.none_waiting();
    } else {
        long_slots_.first_waiting_since(queue_.front().since);
    }
}

StatementPool::Refused StatementPool::trim(Clock::time_point now) {
    Refused refused;
    // The oldest is first in each line: the short lane takes from the back.
    while (!queue_.empty() && now - queue_.front().since >= limits_.refuse_after) {
        refused.statements.push_back(std::move(queue_.front()));
        queue_.pop_front();
    }
    if (!refused.statements.empty()) {
        tell_first_waiting();
    }
    while (!pictures_.empty() && now - pictures_.front().since >= picture_limits_.refuse_after) {
        refused.pictures.push_back(std::move(pictures_.front()));
        pictures_.pop_front();
    }
    return refused;
}

void StatementPool::tell_refused(Refused refused) const {
    if (!refused.statements.empty()) {
        const Error reason("refused: the statement waited " + describe_wait(limits_.refuse_after) +
                           " for a thread while long statements held them");
        for (auto& waiting : refused.statements) {
            guarded([&] { waiting.refuse(reason); });
        }
    }
    if (!refused.pictures.empty()) {
        const Error reason("refused: the picture waited " +
                           describe_wait(picture_limits_.refuse_after) +
                           " for a thread while other pictures held them");
        for (auto& waiting : refused.pictures) {
            guarded([&] { waiting.refuse(reason); });
        }
    }
}

void StatementPool::work() {
    for (;;) {
        Job job;
        Refused refused;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) {
                return;
            }
            // While the long statements hold every other thread, this one is
            // the short lane and takes the newest statement: one just come is
            // answered at once, however many endless ones wait before it.
            // Those get their turns from the long statements, which give way
            // to the first in line once it has waited (see turn_after); the
            // next thread free takes that one, whoever took the slot since.
            if (long_slots_.all_taken() && queue_.size() > 1 && !long_slots_.way_given()) {
                job = std::move(queue_.back().job);
                queue_.pop_back();
            } else {
                job = std::move(queue_.front().job);
                queue_.pop_front();
                tell_first_waiting();
            }
            refused = trim(Clock::now());
        }
        tell_refused(std::move(refused));
        guarded(job);
    }
}

void StatementPool::draw() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            picture_ready_.wait(lock, [this] { return stopping_ || !pictures_.empty(); });
            if (pictures_.empty()) {
                return;
            }
            job = std::move(pictures_.front().job);
            pictures_.pop_front();
        }
        guarded(job);
    }
}

// What waits is refused when it is due, not when a thread frees or another
// comes: every thread may be held for long.
void StatementPool::refuse_when_due() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        Refused refused = trim(Clock::now());
        if (!refused.statements.empty() || !refused.pictures.empty()) {
            lock.unlock();
            tell_refused(std::move(refused));
            lock.lock();
        } else if (queue_.empty() && pictures_.empty()) {
            line_begun_.wait(lock);
        } else {
            auto due = Clock::time_point::max();
            if (!queue_.empty()) {
                due = queue_.front().since + limits_.refuse_after;
            }
            if (!pictures_.empty()) {
                due = std::min(due, pictures_.front().since + picture_limits_.refuse_after);
            }
            line_begun_.wait_until(lock, due);
        }
    }
}

}  // namespace olix
