#pragma once
// The one entry that turns 16 kHz mono samples into text.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/error.hpp"
#include "speech/speech_model.hpp"

namespace olix::speech {

// What a transcription answers until the speech model is ready.
inline constexpr std::string_view MODELS_DOWNLOADING = "Models downloading...";
// The error of a transcription before speech::init() (or record_model_paths())
// recorded the models directory. Its text stays as callers know it, where
// "audio::init" is their name for speech::init().
inline constexpr std::string_view MODELS_DIR_UNRECORDED = "audio::init not called yet";

// The most tokens emitted on one encoder frame.
inline constexpr std::size_t MAX_SYMBOLS_PER_FRAME = 10;

// "Models downloading..." until INIT_DONE is set; then the transcript of the
// samples by the process-wide model, one transcription at a time.
Result<std::string> transcribe(std::span<const float> samples);

// Takes the model's lock (waiting for another holder) and decodes under it;
// a poisoned lock answers "Parakeet lock poisoned".
Result<std::string> transcribe_with(ModelLock& model, std::span<const float> samples);

// The greedy choice over the first min(row, vocabulary) scores: the last of
// the highest values wins, and a NaN takes the candidacy from the value before
// it. Nothing when no score competes.
std::optional<std::size_t> choose_token(std::span<const float> row, std::size_t vocab_size);

}  // namespace olix::speech
