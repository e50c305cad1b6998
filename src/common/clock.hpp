#pragma once
// Durations as the page sees them: whole milliseconds of a monotonic clock,
// rounded down.

#include <chrono>
#include <cstdint>

namespace olix {

class Stopwatch {
public:
    Stopwatch() : start_(std::chrono::steady_clock::now()) {}
    std::uint64_t elapsed_ms() const;

private:
    std::chrono::steady_clock::time_point start_;
};

std::uint64_t whole_ms(std::chrono::steady_clock::duration elapsed);

}  // namespace olix
