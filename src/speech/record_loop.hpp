#pragma once
// The work of a recording thread: resample and frame the captured chunks and
// keep the frames the gate passes (every frame without a gate) until told to
// stop, then hand back every kept sample at SAMPLE_RATE.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/channel.hpp"
#include "common/error.hpp"
#include "speech/input_stream.hpp"
#include "speech/pending_gate.hpp"
#include "speech/vad.hpp"

namespace olix::speech {

// What a recording thread hands back: the kept samples, and the stream's
// error when the microphone was lost before the stop.
struct RecordingResult {
    std::vector<float> samples;
    std::optional<Error> lost;
};

// Appends what the gate keeps of one frame, or the whole frame without a gate.
void keep_frame(std::optional<Vad>& gate, std::span<const float> frame, std::vector<float>& kept);

// Runs until a stop message (any value), until the audio channel closes or
// until the stream is lost. A stop completes the partial frame with zeros and
// keeps it; the other two drop it. Frames captured before the gate is there
// wait for it, the loop goes on meanwhile, and its end waits for the gate to
// pass them, so the result is that of a gate there from the start. The
// stream is held for the loop's whole life; the gate goes back for the next
// capture when the loop ends.
RecordingResult record_loop(std::uint32_t device_rate, PendingGate gate, Receiver<AudioChunk> audio,
                            Receiver<bool> stop, InputStream stream);

}  // namespace olix::speech
