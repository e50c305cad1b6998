#pragma once
// Preparation of the speech side, run once on the model-preparation thread:
// records the models directory and the runtime library's pin, puts what is
// missing in place, loads the speech model and raises the ready flag.

#include <filesystem>

#include "inference/model_source.hpp"
#include "speech/bundled_files.hpp"

namespace olix::speech {

// Records the models directory and the runtime library's pin, so that a
// dictation started before the preparation below finds its files there.
void record_model_paths(const std::filesystem::path& models_dir,
                        const inference::ModelSource& source);

void init(const std::filesystem::path& models_dir,
          const inference::ModelSource& source = inference::built_in_model_source(),
          const BundledFiles& bundled = {});

}  // namespace olix::speech
