#pragma once
// The handler of the page's own commands: fifteen names, matched exactly.
// Synchronous commands run to their end on the calling (main) thread; the
// asynchronous ones run as tasks on the runtime's workers.

#include <cstdint>
#include <string_view>

#include "shell/app.hpp"

namespace olix {

// Answers the call and returns true, or returns false (without answering)
// for a name that is not one of the commands.
bool command_dispatcher(shell::App& app, shell::Invoke& call);

// The answer of init_status for a start-up phase.
std::string_view init_status_text(std::uint8_t phase);

}  // namespace olix
