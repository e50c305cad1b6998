#pragma once
// The models directory of the process, recorded once by the speech side's
// preparation. Speech loads its models from it, and the runtime library is
// looked for there when ORT_DYLIB_PATH names none.

#include <filesystem>

#include "common/once_cell.hpp"

namespace olix::inference {

inline OnceCell<std::filesystem::path> MODELS_DIR;

}  // namespace olix::inference
