#include "audio/capture_gate.hpp"

#include "inference/models_dir.hpp"

namespace olix::audio {

std::optional<Vad> load_capture_gate() {
    const std::filesystem::path* models_dir = inference::MODELS_DIR.get();
    if (models_dir == nullptr) {
        return std::nullopt;
    }
    auto gate = load_vad(*models_dir / VAD_MODEL_FILE);
    if (!gate) {
        return std::nullopt;
    }
    return std::move(*gate);
}

}  // namespace olix::audio
