#pragma once
// The handler of the page's own commands: fifteen names, matched exactly.
// Synchronous commands run to their end on the calling (main) thread; the
// asynchronous ones run as tasks on the runtime's workers.

#include "shell/app.hpp"

namespace olix {

// Answers the call and returns true, or returns false (without answering)
// for a name that is not one of the commands.
bool command_dispatcher(shell::App& app, shell::Invoke& call);

}  // namespace olix
