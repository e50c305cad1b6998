// Dictation's recording: the microphone opened at once, its frames gated and
// kept on a thread of their own until the stop, then handed back whole.

#include <utility>

#include "common/log.hpp"
#include "common/try.hpp"
#include "speech/capture.hpp"
#include "speech/capture_gate.hpp"
#include "speech/microphone.hpp"
#include "speech/pending_gate.hpp"
#include "speech/record_loop.hpp"

namespace olix::speech {

namespace {

// What the recording thread owns from its start to its end.
struct RecordingThreadArgs {
    std::uint32_t sample_rate;
    Receiver<AudioChunk> audio_receiver;
    Receiver<bool> stop_receiver;
    InputStream stream;
};

std::optional<Vad> make_recording_gate() {
    std::optional<Vad> gate = take_capture_gate();
    if (!gate) {
        log::info(log::target_speech, "Recording without VAD (models not available)");
    }
    return gate;
}

// The gate is taken here, not by begin_recording: making the first one loads
// the runtime, and the command that begins a recording must not wait for it.
RecordingResult recording_thread(RecordingThreadArgs args) {
    return record_loop(args.sample_rate, PendingGate::take(make_recording_gate),
                       std::move(args.audio_receiver), std::move(args.stop_receiver),
                       std::move(args.stream));
}

}  // namespace

RecordingHandle::RecordingHandle(Sender<bool> stop_sender, JoinHandle<RecordingResult> thread)
    : thread_(std::move(stop_sender), std::move(thread)) {}

Error map_recording_join_error(std::exception_ptr payload) {
    Error error("Recording thread panicked");
    payload = nullptr;
    return error;
}

Result<RecordingHandle> begin_recording() {
    auto [audio_sender, audio_receiver] = make_channel<AudioChunk>();
    auto [stop_sender, stop_receiver] = make_channel<bool>();

    auto microphone = open_microphone(std::move(audio_sender), CaptureOwner::Recorder);
    if (!microphone) {
        return std::unexpected(std::move(microphone.error()));
    }
    RecordingThreadArgs args{microphone->config.sample_rate, std::move(audio_receiver),
                             std::move(stop_receiver), std::move(microphone->stream)};
    OLIX_TRY_AS(JoinHandle<RecordingResult> thread,
                JoinHandle<RecordingResult>::spawn([args = std::move(args)]() mutable {
                    return recording_thread(std::move(args));
                }));
    return RecordingHandle(std::move(stop_sender), std::move(thread));
}

Result<std::vector<float>> stop_recording_capture(RecordingHandle handle) {
    auto [sent, thread] = std::move(handle.thread_).stop();
    if (!sent) {
        // The thread let go of its stop channel on its way out, so it ends
        // at once: a lost microphone is what the stop then answers.
        auto ended = std::move(thread).join();
        if (ended && ended->lost) {
            return std::unexpected(std::move(*ended->lost));
        }
        return std::unexpected(sent.error());
    }
    auto recorded = std::move(thread).join();
    if (!recorded) {
        return std::unexpected(map_recording_join_error(std::move(recorded.error())));
    }
    if (recorded->lost) {
        return std::unexpected(std::move(*recorded->lost));
    }
    return std::move(recorded->samples);
}

}  // namespace olix::speech
