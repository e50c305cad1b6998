#pragma once
// Directories that only the user may enter.

#include <filesystem>

#include "common/error.hpp"

namespace olix {

// Creates `dir` and each missing level above it with mode 0700. Levels that
// already exist keep the mode the user gave them.
Result<> create_private_dirs(const std::filesystem::path& dir);

}  // namespace olix
