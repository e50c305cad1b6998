#pragma once
// The voice-activity gates of the captures. Making a gate makes a session of
// the runtime, which takes longer than a capture may wait to start, so gates
// are made once, lent to each capture and given back when it ends. The first
// one is made by the first capture's thread, not at start: the runtime then
// stays unloaded for a user who never dictates.

#include <optional>

#include "speech/vad.hpp"

namespace olix::speech {

inline constexpr const char* VAD_MODEL_FILE = "silero_vad_v4.onnx";

// A gate at rest with zero state, from those given back or loaded from the
// models directory; none when the directory is not known yet or the model
// does not load. The failure itself is not reported.
std::optional<Vad> take_capture_gate();

// A gate given back and idle now, if there is one; never loads.
std::optional<Vad> take_idle_capture_gate();

// Keeps the gate of an ended capture for the next one.
void give_back_capture_gate(std::optional<Vad> gate);

// Brings up the capture library ahead of the first capture, so that the
// first dictation opens its microphone at once too.
void prepare_capture();

// Makes one gate for the pool ahead of the first capture; for a process that
// has the runtime up already, where that costs little.
void prepare_capture_gate();

}  // namespace olix::speech
