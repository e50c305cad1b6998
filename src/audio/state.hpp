#pragma once
// Process-wide start-up values of the speech side, both atomic.

#include <atomic>
#include <cstdint>

namespace olix::audio {

// Start-up phase read by init_status: 0 starting, 1 downloading models,
// 2 loading the speech model, 3 loading the translator, 10 ready.
inline std::atomic<std::uint8_t> INIT_STATUS{0};

// Set once the speech model has loaded; never cleared.
inline std::atomic<bool> INIT_DONE{false};

}  // namespace olix::audio
