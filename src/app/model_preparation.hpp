#pragma once
// The start-up preparation of the models, and how it went, for init_status.
// The phase alone cannot tell a preparation that is still under way from one
// that has ended without a model, after which asking again only hears the same.

#include <atomic>
#include <filesystem>
#include <string>

#include "common/error.hpp"
#include "common/once_cell.hpp"
#include "inference/model_source.hpp"
#include "speech/init_phase.hpp"

namespace olix::shell {
class App;
}

namespace olix {

// Managed state, shared with the preparation thread.
struct ModelPreparation {
    // Set once the preparation has done all it will do.
    std::atomic<bool> ended{false};
    // Why the translator did not load, when the preparation loads it.
    OnceCell<std::string> translator_problem;
};

// What init_status is told.
struct PreparationFacts {
    speech::InitPhase phase = speech::InitPhase::starting;
    bool speech_loaded = false;
    const std::string* speech_problem = nullptr;
    bool ended = false;
    const std::string* translator_problem = nullptr;
};

// While the preparation runs, its phase ("loading parakeet"). Once it has
// ended: "ready" with every model it prepares loaded (a translator that it
// leaves to the first translation counts as loaded), else "failed: " and why.
std::string preparation_status(const PreparationFacts& facts);

// The setup hook: starts the detached model-preparation thread.
Result<> setup_models(shell::App& app);
Result<std::filesystem::path> models_dir(const shell::App& app);
void init_audio_thread(std::filesystem::path models, inference::ModelSource source);

}  // namespace olix
