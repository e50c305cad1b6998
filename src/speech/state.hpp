#pragma once
// Process-wide start-up values of the speech side.

#include <atomic>
#include <string>

#include "common/once_cell.hpp"
#include "speech/init_phase.hpp"

namespace olix::speech {

// Start-up phase read by init_status.
inline std::atomic<InitPhase> INIT_STATUS{InitPhase::starting};

// Set once the speech model has loaded; never cleared.
inline std::atomic<bool> INIT_DONE{false};

// The first failure of the preparation that keeps a file or the speech model
// away ("vocab.txt: http status: 404"), which init_status tells the page.
inline OnceCell<std::string> PREPARATION_PROBLEM;

}  // namespace olix::speech
