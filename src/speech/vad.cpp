#include "speech/vad.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <vector>

#include "common/log.hpp"
#include "common/try.hpp"
#include "inference/session.hpp"
#include "speech/audio_constants.hpp"

namespace olix::speech {

using inference::create_session;
using inference::FixedDimension;
using inference::NamedInput;
using inference::Outputs;
using inference::Session;
using inference::TensorView;
using inference::ThreadUse;
using inference::Value;

namespace {

inline constexpr std::size_t PRE_ROLL_FRAMES = 16;
inline constexpr std::uint64_t ONSET_FRAMES = 2;
inline constexpr std::uint64_t HANGOVER_FRAMES = 15;
inline constexpr float SPEECH_THRESHOLD = 0.5f;
inline constexpr std::size_t STATE_VALUES = 2 * 1 * 64;
inline constexpr std::array<std::int64_t, 3> STATE_SHAPE = {2, 1, 64};

}  // namespace

struct Vad::State {
    Session session;
    std::array<float, FRAME_SAMPLES> input{};
    std::array<float, STATE_VALUES> h{};
    std::array<float, STATE_VALUES> c{};
    std::array<std::int64_t, 1> sr = {SAMPLE_RATE};
    // Tensors over the buffers above, made once: a run only refills them.
    Value input_tensor;
    Value sr_tensor;
    Value h_tensor;
    Value c_tensor;
    std::deque<std::vector<float>> pre_roll;
    std::vector<float> onset_buffer;
    std::uint64_t hangover = 0;
    std::uint64_t onset_count = 0;
    bool in_speech = false;

    explicit State(Session s) : session(std::move(s)) {}

    Result<> make_tensors() {
        static constexpr std::array<std::int64_t, 2> input_shape = {
            1, static_cast<std::int64_t>(FRAME_SAMPLES)};
        static constexpr std::array<std::int64_t, 1> sr_shape = {1};
        OLIX_TRY_AS(input_tensor, Value::borrow<float>(input, input_shape));
        OLIX_TRY_AS(sr_tensor, Value::borrow<std::int64_t>(sr, sr_shape));
        OLIX_TRY_AS(h_tensor, Value::borrow<float>(h, STATE_SHAPE));
        OLIX_TRY_AS(c_tensor, Value::borrow<float>(c, STATE_SHAPE));
        return {};
    }

    // Runs the model on one frame of FRAME_SAMPLES; true when it judges the
    // frame speech. A failed run is silence and leaves the recurrent state as
    // it was.
    bool is_speech(std::span<const float> frame) {
        std::copy(frame.begin(), frame.end(), input.begin());
        const NamedInput inputs[] = {
            {"input", input_tensor}, {"sr", sr_tensor}, {"h", h_tensor}, {"c", c_tensor}};
        Result<Outputs> out = session.run(inputs);
        if (!out) {
            log::warn(log::target_speech, "VAD error: " + out.error().message());
            return false;
        }
        take_state(*out, "hn", h);
        take_state(*out, "cn", c);
        const Value* output = out->find("output");
        if (output == nullptr) {
            return false;
        }
        Result<TensorView<float>> probability = output->view<float>();
        // NaN compares false, so it counts as silence.
        return probability && !probability->data.empty() &&
               probability->data.front() > SPEECH_THRESHOLD;
    }

    static void take_state(const Outputs& out, std::string_view name,
                           std::array<float, STATE_VALUES>& state) {
        const Value* value = out.find(name);
        if (value == nullptr) {
            return;
        }
        Result<TensorView<float>> next = value->view<float>();
        if (next && next->data.size() == STATE_VALUES) {
            std::ranges::copy(next->data, state.begin());
        }
    }

    std::span<const float> onset() {
        onset_buffer.clear();
        for (const std::vector<float>& frame : pre_roll) {
            onset_buffer.insert(onset_buffer.end(), frame.begin(), frame.end());
        }
        return onset_buffer;
    }
};

Vad::Vad(std::unique_ptr<State> state) : state_(std::move(state)) {}
Vad::Vad(Vad&&) noexcept = default;
Vad& Vad::operator=(Vad&&) noexcept = default;
Vad::~Vad() = default;

std::optional<std::span<const float>> Vad::process_frame(std::span<const float> frame) {
    if (frame.size() != FRAME_SAMPLES) {
        return frame;
    }
    State& s = *state_;
    // The pre-roll keeps every judged frame, whatever the verdict.
    if (s.pre_roll.size() == PRE_ROLL_FRAMES) {
        std::vector<float> reused = std::move(s.pre_roll.front());
        s.pre_roll.pop_front();
        reused.assign(frame.begin(), frame.end());
        s.pre_roll.push_back(std::move(reused));
    } else {
        s.pre_roll.emplace_back(frame.begin(), frame.end());
    }
    const bool speech = s.is_speech(frame);
    if (!s.in_speech) {
        if (!speech) {
            s.onset_count = 0;
            return std::nullopt;
        }
        if (s.onset_count + 1 < ONSET_FRAMES) {
            ++s.onset_count;
            return std::nullopt;
        }
        s.in_speech = true;
        s.hangover = HANGOVER_FRAMES;
        s.onset_count = 0;
        return s.onset();
    }
    if (speech) {
        s.hangover = HANGOVER_FRAMES;
        return frame;
    }
    if (s.hangover > 0) {
        --s.hangover;
        return frame;
    }
    s.in_speech = false;
    return std::nullopt;
}

void Vad::reset() {
    State& s = *state_;
    s.h.fill(0.0f);
    s.c.fill(0.0f);
    s.pre_roll.clear();
    s.onset_buffer.clear();
    s.hangover = 0;
    s.onset_count = 0;
    s.in_speech = false;
}

Result<Vad> load_vad(const std::filesystem::path& model_file) {
    // The gate is only ever run on one frame at a time: with the published
    // model's open dimensions fixed, the runtime works out its shapes once.
    static constexpr std::array<FixedDimension, 2> frame_dimensions = {{
        {"batch", 1},
        {"sequence", static_cast<std::int64_t>(FRAME_SAMPLES)},
    }};
    OLIX_TRY_AS(Session session, create_session(model_file, ThreadUse::Single, frame_dimensions),
                "VAD model");
    auto state = std::make_unique<Vad::State>(std::move(session));
    OLIX_TRY(state->make_tensors(), "VAD model");
    return Vad(std::move(state));
}

}  // namespace olix::speech
