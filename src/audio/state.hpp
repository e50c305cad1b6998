#pragma once
// Process-wide values of the speech side, each set once or atomic.

#include <atomic>
#include <cstdint>
#include <filesystem>

#include "common/once_cell.hpp"

namespace olix::audio {

// Start-up phase read by init_status: 0 starting, 1 downloading models,
// 2 loading the speech model, 3 loading the translator, 10 ready.
inline std::atomic<std::uint8_t> INIT_STATUS{0};

// Set once the speech model has loaded; never cleared.
inline std::atomic<bool> INIT_DONE{false};

// The models directory, recorded by init.
inline OnceCell<std::filesystem::path> MODELS_DIR;

}  // namespace olix::audio
