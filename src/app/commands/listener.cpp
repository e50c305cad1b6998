// The continuous listener for the live screen: start, stop, status, the
// speaking poll, and transcripts of the last seconds or of the new audio.
// The listener's lock is held only to find the listener and copy samples;
// the grabs transcribe on the blocking pool, without it, and the pool
// answers them, so a long transcription holds up no worker that other
// commands need.
// A listener whose microphone was lost has ended: the poll answers its
// error, and the next start replaces it.

#include <algorithm>
#include <exception>
#include <optional>

#include "app/commands.hpp"
#include "app/managed_state.hpp"
#include "app/records.hpp"
#include "common/clock.hpp"
#include "common/json_writer.hpp"
#include "common/log.hpp"
#include "common/text.hpp"
#include "common/try.hpp"
#include "speech/audio_constants.hpp"
#include "speech/capture.hpp"
#include "speech/transcription.hpp"

namespace olix::commands {

namespace {

constexpr float default_grab_seconds = 3.0F;
constexpr float shortest_grab_seconds = 1.0F;
constexpr float longest_grab_seconds = 30.0F;
constexpr std::size_t least_new_samples = 8000;  // 0.5 s
constexpr std::size_t most_new_samples = 80000;  // 5 s
constexpr std::string_view timing_label = "Transcribed";

Reply text_answer(std::string_view text) {
    return JsonWriter().string(text).take();
}

std::shared_ptr<ListenerState> listener_of(shell::App& app) {
    return app.state().get<ListenerState>();
}

struct TimedTranscript {
    Result<std::string> text;
    std::uint64_t ms = 0;
};

TimedTranscript timed_transcribe(std::string_view label, std::span<const float> samples) {
    const Stopwatch clock;
    Result<std::string> text = speech::transcribe(samples);
    const std::uint64_t ms = clock.elapsed_ms();
    log::info(log::target_app, std::string(label) + " (" + std::to_string(ms) + "ms)");
    return {std::move(text), ms};
}

// A failure escaping the transcription is the task's, not the model's.
template <class Body>
Reply as_task(Body&& body) {
    try {
        return body();
    } catch (const std::exception& failure) {
        return fail(std::string("task error: ") + failure.what());
    } catch (...) {
        return fail("task error: the task failed");
    }
}

Reply grab_transcribe_blocking(std::vector<float> samples) {
    auto [text, ms] = timed_transcribe(timing_label, samples);
    OLIX_TRY_AS(std::string transcript, std::move(text));
    if (trim_white_space(transcript).empty()) {
        return fail("No speech detected");
    }
    return to_json(TranscribeResult{std::move(transcript), samples.size(), ms});
}

Reply grab_new_transcribe_blocking(std::vector<float> samples) {
    auto [text, ms] = timed_transcribe(timing_label, samples);
    OLIX_TRY_AS(std::string transcript, std::move(text));
    return to_json(TranscribeResult{std::move(transcript), samples.size(), ms});
}

// Runs one grab's transcription on the blocking pool, which answers the call.
template <class Body>
void on_blocking_pool(shell::App& app, const shell::Responder& done, Body body) {
    answer_from_blocking_pool(app, done,
                              [body = std::move(body)]() mutable { return as_task(body); });
}

}  // namespace

Reply start_listener(shell::App& app, const shell::Args&) {
    OLIX_TRY_AS(auto state, listener_of(app)->lock());
    if (*state && !(*state)->lost()) {
        return text_answer("Already listening");
    }
    // Held while the microphone opens: the other listener commands wait. A
    // listener that lost its microphone has ended and is replaced.
    OLIX_TRY_AS(speech::ListenerHandle handle, speech::begin_listener());
    *state = std::move(handle);
    return text_answer("Listening started");
}

Reply stop_listener(shell::App& app, const shell::Args&) {
    OLIX_TRY_AS(auto state, listener_of(app)->lock());
    // Releasing the handle tells the thread to stop; it is not waited for.
    state->reset();
    return text_answer("Stopped");
}

Reply listener_status(shell::App& app, const shell::Args&) {
    OLIX_TRY_AS(auto state, listener_of(app)->lock());
    const float seconds = *state ? (*state)->buffered_seconds() : 0.0F;
    return JsonWriter().f32(seconds).take();
}

Reply poll_speech(shell::App& app, const shell::Args&) {
    OLIX_TRY_AS(auto state, listener_of(app)->lock());
    if (!*state) {
        return fail("Not listening");
    }
    if (std::optional<Error> lost = (*state)->lost()) {
        return std::unexpected(std::move(*lost));
    }
    const bool speaking = (*state)->speaking();
    return to_json(SpeechPoll{speaking, (*state)->seconds_since_grab()});
}

namespace {

// The last `seconds` of the listener's audio, clamped to the grab bounds.
Result<std::vector<float>> last_samples(shell::App& app, const shell::Args& args) {
    OLIX_TRY_AS(const std::optional<float> asked, args.optional<float>("seconds"));
    const float seconds =
        std::max(std::min(asked.value_or(default_grab_seconds), longest_grab_seconds),
                 shortest_grab_seconds);
    std::vector<float> samples;
    {
        OLIX_TRY_AS(auto state, listener_of(app)->lock());
        if (!*state) {
            return fail("Not listening");
        }
        samples = (*state)->take_last_seconds(seconds);
    }
    if (samples.empty()) {
        return fail("No audio captured");
    }
    return samples;
}

// The audio since the last grab, at most its oldest 5 s.
Result<std::vector<float>> new_samples(shell::App& app) {
    std::vector<float> samples;
    {
        OLIX_TRY_AS(auto state, listener_of(app)->lock());
        if (!*state) {
            return fail("Not listening");
        }
        // The grab position moves even when nothing is transcribed below.
        samples = (*state)->take_new_samples();
    }
    if (samples.size() > most_new_samples) {
        samples.resize(most_new_samples);  // the oldest 5 s of the new audio
    }
    return samples;
}

}  // namespace

void grab_transcribe(shell::App& app, const shell::Args& args, const shell::Responder& done) {
    auto samples = last_samples(app, args);
    if (!samples) {
        done.answer_json(std::unexpected(std::move(samples.error())));
        return;
    }
    on_blocking_pool(app, done, [samples = std::move(*samples)]() mutable {
        return grab_transcribe_blocking(std::move(samples));
    });
}

void grab_new_transcribe(shell::App& app, const shell::Args&, const shell::Responder& done) {
    auto samples = new_samples(app);
    if (!samples) {
        done.answer_json(std::unexpected(std::move(samples.error())));
        return;
    }
    if (samples->size() < least_new_samples) {
        done.answer_json(to_json(TranscribeResult{}));
        return;
    }
    on_blocking_pool(app, done, [samples = std::move(*samples)]() mutable {
        return grab_new_transcribe_blocking(std::move(samples));
    });
}

}  // namespace olix::commands
