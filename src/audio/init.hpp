#pragma once
// Preparation of the speech side, run once on the model-preparation thread.

#include <filesystem>

namespace olix::audio {

void init(const std::filesystem::path& models_dir);

}  // namespace olix::audio
