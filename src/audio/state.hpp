#pragma once
// Process-wide start-up values of the speech side.

#include <atomic>
#include <cstdint>
#include <string>

#include "common/once_cell.hpp"

namespace olix::audio {

// Start-up phase read by init_status: 0 starting, 1 downloading models,
// 2 loading the speech model, 3 loading the translator, 10 ready.
inline std::atomic<std::uint8_t> INIT_STATUS{0};

// Set once the speech model has loaded; never cleared.
inline std::atomic<bool> INIT_DONE{false};

// The first failure of the preparation that keeps a file or the speech model
// away ("vocab.txt: http status: 404"), which init_status tells the page.
inline OnceCell<std::string> PREPARATION_PROBLEM;

}  // namespace olix::audio
