#include "common/clock.hpp"

namespace olix {

std::uint64_t whole_ms(std::chrono::steady_clock::duration elapsed) {
    if (elapsed.count() < 0) {
        return 0;
    }
    // duration_cast truncates toward zero, which for a positive span is floor.
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

std::uint64_t Stopwatch::elapsed_ms() const {
    return whole_ms(std::chrono::steady_clock::now() - start_);
}

}  // namespace olix
