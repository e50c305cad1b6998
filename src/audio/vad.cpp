#include "audio/vad.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <vector>

#include "audio/audio_constants.hpp"
#include "common/log.hpp"
#include "common/try.hpp"
#include "inference/session.hpp"

namespace olix::audio {

using inference::create_session;
using inference::NamedInput;
using inference::NdArray;
using inference::Outputs;
using inference::Session;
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
    std::vector<float> h = std::vector<float>(STATE_VALUES, 0.0f);
    std::vector<float> c = std::vector<float>(STATE_VALUES, 0.0f);
    std::array<std::int64_t, 1> sr = {SAMPLE_RATE};
    std::deque<std::vector<float>> pre_roll;
    std::vector<float> onset_buffer;
    std::uint64_t hangover = 0;
    std::uint64_t onset_count = 0;
    bool in_speech = false;

    explicit State(Session s) : session(std::move(s)) {}

    // Runs the model on one frame; true when it judges the frame speech. A
    // failed run is silence and leaves the recurrent state as it was.
    bool is_speech(std::span<const float> frame) {
        const std::int64_t input_shape[] = {1, static_cast<std::int64_t>(frame.size())};
        const std::int64_t sr_shape[] = {1};
        Result<Outputs> out = [&]() -> Result<Outputs> {
            OLIX_TRY_AS(const Value input, Value::borrow<float>(frame, input_shape));
            OLIX_TRY_AS(const Value rate, Value::borrow<std::int64_t>(sr, sr_shape));
            OLIX_TRY_AS(const Value h_in, Value::borrow<float>(h, STATE_SHAPE));
            OLIX_TRY_AS(const Value c_in, Value::borrow<float>(c, STATE_SHAPE));
            const NamedInput inputs[] = {{"input", input}, {"sr", rate}, {"h", h_in}, {"c", c_in}};
            return session.run(inputs);
        }();
        if (!out) {
            log::warn(log::target_audio, "VAD error: " + out.error().message());
            return false;
        }
        take_state(*out, "hn", h);
        take_state(*out, "cn", c);
        const Value* output = out->find("output");
        if (output == nullptr) {
            return false;
        }
        Result<NdArray<float>> probability = output->read<float>();
        // NaN compares false, so it counts as silence.
        return probability && !probability->data.empty() &&
               probability->data.front() > SPEECH_THRESHOLD;
    }

    static void take_state(const Outputs& out, std::string_view name, std::vector<float>& state) {
        const Value* value = out.find(name);
        if (value == nullptr) {
            return;
        }
        Result<NdArray<float>> next = value->read<float>();
        if (next && next->data.size() == STATE_VALUES) {
            state = std::move(next->data);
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
    std::fill(s.h.begin(), s.h.end(), 0.0f);
    std::fill(s.c.begin(), s.c.end(), 0.0f);
    s.pre_roll.clear();
    s.onset_buffer.clear();
    s.hangover = 0;
    s.onset_count = 0;
    s.in_speech = false;
}

Result<Vad> load_vad(const std::filesystem::path& model_file) {
    OLIX_TRY_AS(Session session, create_session(model_file, ThreadUse::Single), "VAD model");
    return Vad(std::make_unique<Vad::State>(std::move(session)));
}

}  // namespace olix::audio
