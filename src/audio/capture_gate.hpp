#pragma once
// The voice-activity gates of the captures. Making a gate makes a session of
// the runtime, which takes longer than a capture may wait to start, so gates
// are made once, lent to each capture and given back when it ends.

#include <optional>

#include "audio/vad.hpp"

namespace olix::audio {

inline constexpr const char* VAD_MODEL_FILE = "silero_vad_v4.onnx";

// A gate at rest with zero state, from those given back or loaded from the
// models directory; none when the directory is not known yet or the model
// does not load. The failure itself is not reported.
std::optional<Vad> take_capture_gate();

// Keeps the gate of an ended capture for the next one.
void give_back_capture_gate(std::optional<Vad> gate);

// Brings up ahead of the first capture what each one needs: the capture
// library and one gate, so that the first dictation starts at once too.
void prepare_capture();

}  // namespace olix::audio
