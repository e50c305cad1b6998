// Dictation: one recording of the default microphone at a time, answered as
// a transcript once the speech model is ready, else as a WAV data URL. The
// recorder's lock is held only for the short steps, never while the
// microphone opens, the recording thread is joined or the model runs. Both
// commands do their waiting off the main loop: opening the microphone waits
// for the sound system, which may still be coming up at start, and a stop
// waits for the recording's gate and the model; meanwhile the shortcut's next
// press and release must be taken as they come. The start is claimed on the
// main loop itself, so the stop that follows it never runs ahead of it.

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

namespace {

Reply open_recording(shell::App& app, const std::string& name) {
    const auto recorder = recorder_of(app);
    {
        OLIX_TRY_AS(const auto state, recorder->lock());
        if (state->handle) {
            return fail("Already recording");
        }
    }
    log::info(log::target_app, "Recording (model=" + name + ")");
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

}  // namespace

void start_recording(shell::App& app, const shell::Args& args, const shell::Responder& done) {
    auto model = args.optional<std::string>("model");
    if (!model) {
        done.answer_json(std::unexpected(std::move(model.error())));
        return;
    }
    auto claim = recorder_of(app)->start.begin();
    if (!claim) {
        done.answer_json(fail("Already recording"));
        return;
    }
    const bool spawned =
        app.runtime().spawn([&app, done, claim = std::move(*claim),
                             name = model->value_or(std::string(transcribing_model))] {
            done.answer_json(open_recording(app, name));
        });
    if (!spawned) {
        done.answer_json(fail("task error: task was cancelled"));
    }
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
    log::info(log::target_app, "Recorded " + std::to_string(samples.size()) + " samples (" +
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
