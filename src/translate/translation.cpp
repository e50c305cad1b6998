#include "translate/translation.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "common/try.hpp"
#include "translate/argmax.hpp"
#include "translate/detokenize.hpp"
#include "translate/tokenize.hpp"

namespace olix::translate {

namespace {

using inference::NamedInput;
using inference::NdArray;
using inference::Outputs;
using inference::TensorView;
using inference::Value;

// The scores of position length - 1 of batch 0, in the runtime's buffer, or
// an error when the output is not [1 or more, length or more, V].
Result<std::span<const float>> last_position_scores(const TensorView<float>& logits,
                                                    std::size_t length) {
    const auto& shape = logits.shape;
    if (shape.size() != 3 || shape[0] < 1 || shape[1] < static_cast<std::int64_t>(length) ||
        shape[2] < 0) {
        return fail("logits of shape " + inference::shape_text(shape) +
                    " for a decoder input of length " + std::to_string(length));
    }
    const auto width = static_cast<std::size_t>(shape[2]);
    const std::size_t start = (length - 1) * width;
    if (logits.data.size() < start + width) {
        return fail("logits shorter than their shape " + inference::shape_text(shape));
    }
    return logits.data.subspan(start, width);
}

// The next id, or nothing when the decoder gave an empty lane.
Result<std::optional<std::int64_t>> next_token(const Translator& translator,
                                               const std::vector<std::int64_t>& sequence,
                                               const NdArray<float>& hidden,
                                               const NdArray<std::int64_t>& mask) {
    const std::array<std::int64_t, 2> shape{1, static_cast<std::int64_t>(sequence.size())};
    OLIX_TRY_AS(const Value ids, Value::borrow<std::int64_t>(sequence, shape));
    OLIX_TRY_AS(const Value states, Value::borrow(hidden));
    OLIX_TRY_AS(const Value attention, Value::borrow(mask));
    const std::array<NamedInput, 3> inputs{{{"input_ids", ids},
                                            {"encoder_hidden_states", states},
                                            {"encoder_attention_mask", attention}}};
    OLIX_TRY_AS(const Outputs outputs, translator.decoder_session.run(inputs));
    const Value* found = outputs.find("logits");
    if (found == nullptr) {
        return fail("no logits");
    }
    // Read where the runtime left them: a copy per step would cost V floats.
    OLIX_TRY_AS(const TensorView<float> logits, found->view<float>());
    OLIX_TRY_AS(const std::span<const float> scores, last_position_scores(logits, sequence.size()));
    const std::optional<Best> best = argmax_logits(ContiguousLane(scores));
    if (!best) {
        return std::optional<std::int64_t>();
    }
    return std::optional<std::int64_t>(static_cast<std::int64_t>(best->index));
}

}  // namespace

Result<std::string> run_translation(const Translator& translator, std::string_view text,
                                    std::string_view source_lang, std::string_view target_lang) {
    OLIX_TRY_AS(const std::vector<std::int64_t> encoder_ids,
                encode_source(translator.tokens, text, source_lang));
    const auto n = static_cast<std::int64_t>(encoder_ids.size());
    const NdArray<std::int64_t> mask{{1, n}, std::vector<std::int64_t>(encoder_ids.size(), 1)};

    NdArray<float> hidden;
    {
        OLIX_TRY_AS(const Value ids, Value::borrow<std::int64_t>(encoder_ids, mask.shape));
        OLIX_TRY_AS(const Value attention, Value::borrow(mask));
        const std::array<NamedInput, 2> inputs{{{"input_ids", ids}, {"attention_mask", attention}}};
        OLIX_TRY_AS(const Outputs outputs, translator.encoder_session.run(inputs));
        const Value* found = outputs.find("last_hidden_state");
        if (found == nullptr) {
            return fail("no encoder output");
        }
        OLIX_TRY_AS(NdArray<float> read, found->read<float>());
        hidden = std::move(read);
    }

    OLIX_TRY_AS(const std::int64_t target_id,
                language_token_id(translator.tokens.vocab, target_lang));
    std::vector<std::int64_t> sequence{translator.decoder_start_id, target_id};
    sequence.reserve(max_decoder_steps + 2);
    for (std::size_t step = 0; step < max_decoder_steps; ++step) {
        OLIX_TRY_AS(const std::optional<std::int64_t> next,
                    next_token(translator, sequence, hidden, mask));
        if (!next.has_value() || *next == translator.decoder_start_id) {
            break;
        }
        sequence.push_back(*next);
    }
    return decode_tokens(translator.tokens, std::span<const std::int64_t>(sequence).subspan(2));
}

}  // namespace olix::translate
