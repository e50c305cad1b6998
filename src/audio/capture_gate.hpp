#pragma once
// The voice-activity gate of one capture, loaded afresh for it.

#include <optional>

#include "audio/vad.hpp"

namespace olix::audio {

inline constexpr const char* VAD_MODEL_FILE = "silero_vad_v4.onnx";

// The gate from the models directory; none when the directory is not known yet
// or the model does not load. The failure itself is not reported.
std::optional<Vad> load_capture_gate();

}  // namespace olix::audio
