#pragma once
// One translation on a loaded translator: the encoder once, then greedy
// decoding, one decoder run per generated token over the whole sequence.
// Takes no lock; the caller holds the translator's.

#include <cstddef>
#include <string>
#include <string_view>

#include "common/error.hpp"
#include "translate/translator.hpp"

namespace olix::translate {

// Decoder runs of one translation at most.
inline constexpr std::size_t max_decoder_steps = 200;

// The text from the source into the target language, trimmed. Fails with the
// unknown source token before any model runs, with the unknown target token
// after the encoder, or with "no encoder output", "no logits" or the
// runtime's error.
Result<std::string> run_translation(const Translator& translator, std::string_view text,
                                    std::string_view source_lang, std::string_view target_lang);

}  // namespace olix::translate
