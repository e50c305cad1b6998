#pragma once
// The voice-activity gate of one capture: judges 480-sample frames with the
// voice-activity model and turns the verdicts into speech runs with pre-roll
// and hangover. One worker thread owns and uses it; it moves, never copies.

#include <filesystem>
#include <memory>
#include <optional>
#include <span>

#include "common/error.hpp"

namespace olix::speech {

class Vad {
public:
    struct State;
    explicit Vad(std::unique_ptr<State> state);
    Vad(Vad&&) noexcept;
    Vad& operator=(Vad&&) noexcept;
    ~Vad();

    // Nothing when the frame is not kept; else a view of the samples to keep:
    // the frame itself, or the onset buffer, valid until the next call.
    std::optional<std::span<const float>> process_frame(std::span<const float> frame);

    // Back to the state of a new load: zero recurrent state and the gate at
    // rest, so a gate kept for the next capture starts like a fresh one.
    void reset();

private:
    std::unique_ptr<State> state_;
};

// Opens the model file; the gate starts at rest with zero recurrent state.
Result<Vad> load_vad(const std::filesystem::path& model_file);

}  // namespace olix::speech
