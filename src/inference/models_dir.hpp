#pragma once
// The models directory of the process and the digest its runtime library must
// have, recorded once by the speech side's preparation. Speech loads its
// models from the directory, and the runtime library is looked for there when
// ORT_DYLIB_PATH names none.

#include <filesystem>
#include <string>

#include "common/once_cell.hpp"

namespace olix::inference {

inline OnceCell<std::filesystem::path> MODELS_DIR;

// The model source's pin for the runtime library, so that the library a
// models.json pin let in is the one the loader accepts. Until it is recorded
// the loader takes the built-in pin.
inline OnceCell<std::string> RUNTIME_SHA256;

}  // namespace olix::inference
