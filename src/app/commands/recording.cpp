// Dictation: one recording of the default microphone at a time, answered as
// a transcript once the speech model is ready, else as a WAV data URL. The
// recorder's lock is held only for the short steps, never while the
// microphone opens, the recording thread is joined or the model runs. Both
// commands run off the main loop: opening the microphone waits for the sound
// system, which may still be coming up at start, and a stop waits for the
// recording's gate and the model; meanwhile the shortcut's next press and
// release must be taken as they come.

#include <cstdio>
#include <optional>

#include "app/commands.hpp"
#include "app/managed_state.hpp"
#include "common/json_writer.hpp"
#include "common/log.hpp"
#include "common/try.hpp"
#include "speech/audio_constants.hpp"
#include "speech/capture.hpp"
#include "speech/state.hpp"
#include "speech/transcription.hpp"
#include "speech/wav.hpp"

namespace olix::commands {

namespace {

constexpr std::string_view transcribing_model = "parakeet";

Reply text_answer(std::string_view text) {
    return JsonWriter().string(text).take();
}

std::shared_ptr<Recorder> recorder_of(shell::App& app) {
    return app.state().get<Recorder>();
}

std::string seconds_text(std::size_t samples) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f",
                  static_cast<double>(samples) / static_cast<double>(speech::SAMPLE_RATE));
    return text;
}

}  // namespace

Reply start_recording(shell::App& app, const shell::Args& args) {
    OLIX_TRY_AS(const std::optional<std::string> model, args.optional<std::string>("model"));
    const auto recorder = recorder_of(app);
    if (!recorder->start.begin()) {
        return fail("Already recording");
    }
    struct StartEnds {
        RecordingStart& start;
        ~StartEnds() { start.end(); }
    } start_ends{recorder->start};
    {
        OLIX_TRY_AS(const auto state, recorder->lock());
        if (state->handle) {
            return fail("Already recording");
        }
    }
    const std::string name = model.value_or(std::string(transcribing_model));
    log::info(log::target_lib, "Recording (model=" + name + ")");
    OLIX_TRY_AS(speech::RecordingHandle handle, speech::begin_recording());
    // A recording displaced here, or refused by a poisoned lock, is released
    // outside the lock: its thread is told to stop and its samples dropped.
    std::optional<speech::RecordingHandle> displaced;
    {
        auto state = recorder->lock();
        if (!state) {
            displaced = std::move(handle);
            return std::unexpected(std::move(state.error()));
        }
        (*state)->model = name;
        displaced = std::exchange((*state)->handle, std::move(handle));
    }
    return text_answer("Recording started");
}

Reply stop_recording(shell::App& app, const shell::Args&) {
    const auto recorder = recorder_of(app);
    recorder->start.wait();
    std::optional<speech::RecordingHandle> handle;
    std::string model;
    {
        OLIX_TRY_AS(const auto state, recorder->lock());
        handle = std::exchange(state->handle, std::nullopt);
        if (!handle) {
            return fail("Not currently recording");
        }
        model = state->model;
    }
    OLIX_TRY_AS(const std::vector<float> samples,
                speech::stop_recording_capture(std::move(*handle)));
    log::info(log::target_lib, "Recorded " + std::to_string(samples.size()) + " samples (" +
                                   seconds_text(samples.size()) + "s)");
    if (samples.empty()) {
        return text_answer("");
    }
    if (model == transcribing_model && speech::INIT_DONE.load(std::memory_order_acquire)) {
        OLIX_TRY_AS(const std::string transcript, speech::transcribe(samples));
        return text_answer(transcript);
    }
    return text_answer("data:audio/wav;base64," +
                       speech::encode_wav_base64(samples, speech::SAMPLE_RATE));
}

}  // namespace olix::commands
