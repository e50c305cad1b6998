#include "speech/init.hpp"

#include "common/log.hpp"
#include "common/private_dir.hpp"
#include "inference/models_dir.hpp"
#include "inference/ort_runtime.hpp"
#include "inference/session.hpp"
#include "speech/capture_gate.hpp"
#include "speech/model_files.hpp"
#include "speech/speech_model.hpp"
#include "speech/state.hpp"

namespace olix::speech {

void record_model_paths(const std::filesystem::path& models_dir,
                        const inference::ModelSource& source) {
    // A directory recorded earlier stays; everything below uses the one given.
    inference::MODELS_DIR.set(models_dir);
    // The library is always pinned; a pin the user gave replaces the built-in
    // one for the load as for the download.
    inference::RUNTIME_SHA256.set(source.pin_of(inference::ort::ORT_LIBRARY_FILE)
                                      .value_or(std::string(inference::ort::ORT_LIBRARY_SHA256)));
}

void init(const std::filesystem::path& models_dir, const inference::ModelSource& source,
          const BundledFiles& bundled) {
    record_model_paths(models_dir, source);
    if (auto made = create_private_dirs(models_dir); !made) {
        // Nothing could be fetched into it or loaded from it.
        const std::string why = "Cannot create the models directory " + models_dir.string() + ": " +
                                made.error().message();
        log::error(log::target_speech, why);
        PREPARATION_PROBLEM.set(why);
        return;
    }
    fetch_missing_files(models_dir, source, bundled);
    // Before the long load below, so a dictation started meanwhile starts at
    // once. Its gate is made by the first capture, unless the model below
    // brings the runtime up anyway.
    prepare_capture();

    INIT_STATUS.store(InitPhase::loading_parakeet);
    // Each file that is not there has had its warning: a load would only
    // fail on the first of them and say so again.
    if (!parakeet_files_present(models_dir) ||
        !inference::model_file_exists(models_dir / inference::ort::ORT_LIBRARY_FILE)) {
        PREPARATION_PROBLEM.set("the speech model's files are not all in " + models_dir.string());
        return;
    }
    log::info(log::target_speech, "Loading Parakeet from " + models_dir.string());
    auto model = load_parakeet(models_dir);
    if (!model) {
        const std::string why = "Failed to load Parakeet: " + model.error().message();
        log::error(log::target_speech, why);
        PREPARATION_PROBLEM.set(why);
        return;
    }
    store_parakeet(std::move(*model));
    // The runtime is up now, so a gate costs only its session: made here, the
    // first dictation does not wait for it.
    prepare_capture_gate();
    // Released after the store: whoever sees the flag finds the model.
    INIT_DONE.store(true, std::memory_order_release);
    log::info(log::target_speech, "Models ready");
}

}  // namespace olix::speech
