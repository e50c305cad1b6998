#include "audio/init.hpp"

#include "audio/state.hpp"

namespace olix::audio {

void init(const std::filesystem::path& models_dir) {
    // A directory recorded earlier stays; a later one is ignored.
    MODELS_DIR.set(models_dir);
}

}  // namespace olix::audio
