#pragma once
// Starting the program again in place of the running one.

#include <string>
#include <vector>

#include "common/error.hpp"

namespace olix::shell {

// What a restart runs: the executable, and the command line it was started
// with, argv[0] first (the executable alone when empty).
struct RestartCommand {
    std::string executable;
    std::vector<std::string> arguments;
};

// Replaces this process with a new run of `command`; returns only when that
// could not be done, with "cannot restart: " and the system's reason.
Result<> replace_process(const RestartCommand& command);

}  // namespace olix::shell
