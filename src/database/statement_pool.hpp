#pragma once
// The threads that run the page's statements, apart from the async runtime's
// workers: a query that runs long holds one of these, never a worker that the
// other commands need. Long statements may hold all threads but one, the lane
// of the short ones, and they take turns with the statements waiting behind
// them, so the page's statements keep answering while endless queries run and
// more of them keep coming. Work on the pictures that statements read runs on
// threads of its own, which those rules cannot stop, so that it never holds a
// statement's thread.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "common/error.hpp"
#include "database/statement_limits.hpp"

namespace olix {

// The threads for a picture's decoding and scaling (a card's small copy of
// it), which takes seconds for a large one.
struct PictureLimits {
    // Two, so that one large picture does not hold back the cards of the
    // others, and no more: each decoded picture is held whole in memory.
    std::size_t threads = 2;
    // A picture that has waited this long for a thread is refused, and so is
    // one that comes while this many wait: each holds the picture's bytes.
    std::chrono::milliseconds refuse_after = std::chrono::seconds(10);
    std::size_t most_waiting = 16;
};

class StatementPool {
public:
    using Job = std::move_only_function<void()>;
    using Refuse = std::move_only_function<void(const Error&)>;

    // Enough for the page's few overlapping statements (a capture's insert, a
    // page and its count) next to a long one.
    static constexpr std::size_t default_threads = 4;

    explicit StatementPool(std::size_t threads = default_threads, StatementLimits limits = {},
                           PictureLimits pictures = {});
    ~StatementPool();  // runs what is queued, then joins
    StatementPool(const StatementPool&) = delete;
    StatementPool& operator=(const StatementPool&) = delete;

    // Runs job on one of the threads; false when the pool is shutting down.
    // A statement that has waited limits().refuse_after for a thread is
    // dropped instead and its refuse called with the reason, then and there,
    // so that every one is answered soon however many keep coming.
    bool spawn(Job job, Refuse refuse);

    // Runs picture work on the picture threads, under PictureLimits as spawn
    // runs statements under theirs; false when the pool is shutting down.
    bool spawn_picture(Job job, Refuse refuse);

    // The limits for a statement run on these threads.
    const StatementLimits& limits() const { return limits_; }

private:
    using Clock = LongSlots::Clock;
    struct Waiting {
        Job job;
        Refuse refuse;
        Clock::time_point since;
    };
    struct Refused {
        std::vector<Waiting> statements;
        std::vector<Waiting> pictures;
    };

    void work();
    void draw();
    void refuse_when_due();
    // These under mutex_; trim hands back what it took out of the lines, to
    // be refused (and let go) once mutex_ is.
    void tell_first_waiting();
    Refused trim(Clock::time_point now);
    void tell_refused(Refused refused) const;

    LongSlots long_slots_;
    StatementLimits limits_;
    PictureLimits picture_limits_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable picture_ready_;
    std::condition_variable line_begun_;  // a line that was empty has one
    std::deque<Waiting> queue_;
    std::deque<Waiting> pictures_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;  // last, so that they are joined before the rest goes
};

}  // namespace olix
