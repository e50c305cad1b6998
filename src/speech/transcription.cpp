#include "speech/transcription.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/text.hpp"
#include "common/try.hpp"
#include "inference/models_dir.hpp"
#include "speech/speech_model_access.hpp"
#include "speech/state.hpp"

namespace olix::speech {

using inference::InputInfo;
using inference::NamedInput;
using inference::NdArray;
using inference::Outputs;
using inference::Session;
using inference::shape_text;
using inference::TensorDecl;
using inference::Value;

namespace {

// Frames of the encoder output, batch 0, laid out [F, D].
struct EncodedFrames {
    std::size_t frames = 0;
    std::size_t width = 0;
    std::vector<float> values;

    std::span<const float> frame(std::size_t t) const {
        return std::span<const float>(values).subspan(t * width, width);
    }
};

Result<NdArray<float>> read_float(const Outputs& outputs, std::string_view name,
                                  std::string_view missing) {
    const Value* value = outputs.find(name);
    if (value == nullptr) {
        return fail(std::string(missing));
    }
    return value->read<float>();
}

Result<NdArray<std::int64_t>> read_int64(const Outputs& outputs, std::string_view name,
                                         std::string_view missing) {
    const Value* value = outputs.find(name);
    if (value == nullptr) {
        return fail(std::string(missing));
    }
    return value->read<std::int64_t>();
}

// Exchanges the last two axes of [batch, D, F] and keeps batch 0.
Result<EncodedFrames> first_batch_frames(const NdArray<float>& encoded) {
    if (encoded.shape.size() != 3) {
        return fail("encoder outputs have shape " + shape_text(encoded.shape) +
                    ", expected [batch, D, F]");
    }
    if (encoded.shape[0] == 0) {
        return fail("empty encoder");
    }
    EncodedFrames frames;
    frames.width = static_cast<std::size_t>(encoded.shape[1]);
    frames.frames = static_cast<std::size_t>(encoded.shape[2]);
    frames.values.resize(frames.width * frames.frames);
    for (std::size_t d = 0; d < frames.width; ++d) {
        for (std::size_t t = 0; t < frames.frames; ++t) {
            frames.values[t * frames.width + d] = encoded.data[d * frames.frames + t];
        }
    }
    return frames;
}

// Zeros of shape [d0, 1, d2] after the declared state input.
Result<NdArray<float>> initial_state(const Session& decoder, std::string_view name) {
    OLIX_TRY_AS(const InputInfo* const input, missing_input_error(decoder.find_input(name), name));
    const TensorDecl* declared = input->tensor ? &*input->tensor : nullptr;
    OLIX_TRY_AS(const TensorDecl* const tensor, missing_shape_error(declared, name));
    const std::vector<std::int64_t>& d = tensor->dims;
    if (d.size() < 3 || d[0] < 0 || d[2] < 0) {
        return fail(std::string(name) + " declares shape " + shape_text(d) +
                    ", needs three dimensions with fixed first and third");
    }
    NdArray<float> state{{d[0], 1, d[2]}, {}};
    state.data.assign(static_cast<std::size_t>(d[0] * d[2]), 0.0f);
    return state;
}

Result<NdArray<float>> next_state(const Outputs& outputs, std::string_view name,
                                  std::string_view missing) {
    Result<NdArray<float>> state = read_float(outputs, name, missing);
    if (state && state->shape.size() != 3) {
        return fail("incompatible shape: " + std::string(name) + " has shape " +
                    shape_text(state->shape) + ", expected three dimensions");
    }
    return state;
}

}  // namespace

std::optional<std::size_t> choose_token(std::span<const float> row, std::size_t vocab_size) {
    const std::size_t competing = std::min(row.size(), vocab_size);
    if (competing == 0) {
        return std::nullopt;
    }
    std::size_t best = 0;
    for (std::size_t i = 1; i < competing; ++i) {
        if (!(row[best] > row[i])) {
            best = i;
        }
    }
    return best;
}

Result<std::string> Parakeet::transcribe(std::span<const float> samples) const {
    // Features.
    const std::int64_t count = static_cast<std::int64_t>(samples.size());
    const std::int64_t wave_shape[] = {1, count};
    const std::int64_t length_shape[] = {1};
    const std::int64_t wave_length[] = {count};
    OLIX_TRY_AS(const Value waves, Value::borrow<float>(samples, wave_shape));
    OLIX_TRY_AS(const Value wave_lens, Value::borrow<std::int64_t>(wave_length, length_shape));
    NdArray<float> features;
    NdArray<std::int64_t> feature_lens;
    {
        const NamedInput inputs[] = {{"waveforms", waves}, {"waveforms_lens", wave_lens}};
        OLIX_TRY_AS(const Outputs out, preprocessor.run(inputs));
        OLIX_TRY_AS(NdArray<float> f, read_float(out, "features", "no features"));
        OLIX_TRY_AS(NdArray<std::int64_t> fl, read_int64(out, "features_lens", "no feat_lens"));
        features = std::move(f);
        feature_lens = std::move(fl);
    }

    // Encoding.
    EncodedFrames frames;
    std::int64_t encoded_length = 0;
    {
        OLIX_TRY_AS(const Value signal, Value::borrow(features));
        OLIX_TRY_AS(const Value length, Value::borrow(feature_lens));
        const NamedInput inputs[] = {{"audio_signal", signal}, {"length", length}};
        OLIX_TRY_AS(const Outputs out, encoder.run(inputs));
        OLIX_TRY_AS(const NdArray<float> encoded, read_float(out, "outputs", "no outputs"));
        OLIX_TRY_AS(const NdArray<std::int64_t> lengths,
                    read_int64(out, "encoded_lengths", "no enc_lens"));
        OLIX_TRY_AS(EncodedFrames rearranged, first_batch_frames(encoded));
        if (lengths.data.empty()) {
            return fail("empty lengths");
        }
        frames = std::move(rearranged);
        encoded_length = lengths.data.front();
    }
    // A length beyond the frames present decodes the frames present; a
    // negative one decodes none, never reading outside the encoder output.
    const std::size_t frame_count =
        encoded_length <= 0 ? 0 : std::min(static_cast<std::size_t>(encoded_length), frames.frames);

    // Initial states, built whatever the frame count.
    OLIX_TRY_AS(NdArray<float> state1, initial_state(decoder_joint, "input_states_1"));
    OLIX_TRY_AS(NdArray<float> state2, initial_state(decoder_joint, "input_states_2"));

    // Greedy decoding.
    std::vector<std::int32_t> tokens;
    std::size_t t = 0;
    std::size_t symbols = 0;
    std::vector<float> frame_values(frames.width);
    const std::int64_t frame_shape[] = {1, static_cast<std::int64_t>(frames.width), 1};
    const std::int64_t target_shape[] = {1, 1};
    const std::int64_t target_length_shape[] = {1};
    const std::int32_t target_length[] = {1};
    while (t < frame_count) {
        const std::span<const float> frame = frames.frame(t);
        std::copy(frame.begin(), frame.end(), frame_values.begin());
        const std::int32_t target[] = {tokens.empty() ? static_cast<std::int32_t>(blank_id)
                                                      : tokens.back()};
        OLIX_TRY_AS(const Value encoder_outputs, Value::borrow<float>(frame_values, frame_shape));
        OLIX_TRY_AS(const Value targets, Value::borrow<std::int32_t>(target, target_shape));
        OLIX_TRY_AS(const Value target_lengths,
                    Value::borrow<std::int32_t>(target_length, target_length_shape));
        OLIX_TRY_AS(const Value s1, Value::borrow(state1));
        OLIX_TRY_AS(const Value s2, Value::borrow(state2));
        const NamedInput inputs[] = {{"encoder_outputs", encoder_outputs},
                                     {"targets", targets},
                                     {"target_length", target_lengths},
                                     {"input_states_1", s1},
                                     {"input_states_2", s2}};
        OLIX_TRY_AS(const Outputs out, decoder_joint.run(inputs));
        OLIX_TRY_AS(const NdArray<float> logits, read_float(out, "outputs", "no logits"));
        if (logits.shape.empty() || logits.shape[0] < 1) {
            return fail("decoder outputs have shape " + shape_text(logits.shape) +
                        ", expected a batch of at least 1");
        }
        OLIX_TRY_AS(NdArray<float> next1, next_state(out, "output_states_1", "no s1"));
        OLIX_TRY_AS(NdArray<float> next2, next_state(out, "output_states_2", "no s2"));
        // Batch 0 is the first 1/batch of the row-major values.
        const std::size_t row_size = logits.data.size() / static_cast<std::size_t>(logits.shape[0]);
        const std::optional<std::size_t> chosen =
            choose_token(std::span<const float>(logits.data).first(row_size), vocab.size());
        if (!chosen || static_cast<std::uint32_t>(*chosen) == blank_id) {
            ++t;
            symbols = 0;
            continue;
        }
        state1 = std::move(next1);
        state2 = std::move(next2);
        tokens.push_back(static_cast<std::int32_t>(*chosen));
        if (++symbols == MAX_SYMBOLS_PER_FRAME) {
            ++t;
            symbols = 0;
        }
    }
    const std::string text = join_vocab_pieces(tokens, vocab);
    return std::string(trim_white_space(text));
}

Result<std::string> transcribe_with(ModelLock& model, std::span<const float> samples) {
    Result<ModelLock::Guard> guard = model.lock();
    if (!guard) {
        return std::unexpected(map_parakeet_poison_error(std::move(guard)));
    }
    return (**guard).transcribe(samples);
}

Result<std::string> transcribe(std::span<const float> samples) {
    if (!INIT_DONE.load(std::memory_order_acquire)) {
        return std::string(MODELS_DOWNLOADING);
    }
    const std::filesystem::path* dir = inference::MODELS_DIR.get();
    if (dir == nullptr) {
        return fail(std::string(MODELS_DIR_UNRECORDED));
    }
    if (PARAKEET.get() == nullptr) {
        OLIX_TRY(init_speech_model_once(*dir));
    }
    return transcribe_with(**PARAKEET.get(), samples);
}

}  // namespace olix::speech
