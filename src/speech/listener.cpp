#include "speech/listener.hpp"

#include <chrono>
#include <utility>

#include "common/try.hpp"
#include "speech/capture.hpp"
#include "speech/capture_gate.hpp"
#include "speech/microphone.hpp"
#include "speech/resampler.hpp"
#include "speech/stream_watch.hpp"

namespace olix::speech {

namespace {
constexpr auto chunk_wait = std::chrono::milliseconds(50);
}

void listener_thread(ListenerThreadArgs args) {
    std::optional<Vad> gate = take_capture_gate();
    auto resampler = std::make_unique<Resampler>(args.sample_rate);
    std::uint64_t speech_frames = 0;
    std::uint64_t silence_frames = 0;
    ListenerContext context{gate,           speech_frames, silence_frames,
                            *args.speaking, *args.ring,    *args.total};
    StreamWatch watch(args.sample_rate);
    while (true) {
        // Only a received message stops; a stop channel without sender does not.
        if (args.stop_receiver.try_recv()) {
            break;
        }
        auto chunk = args.audio_receiver.recv_timeout(chunk_wait);
        if (chunk) {
            feed_listener(*resampler, *chunk, context);
        } else if (chunk.error() == RecvError::Disconnected) {
            break;
        }
        if (auto lost = watch.look(args.stream.counters())) {
            if (args.lost) {
                *args.lost->lock_ignoring_poison() = std::move(lost);
            }
            args.speaking->store(false);
            break;
        }
    }
    // Release in this order: the gate (kept for the next capture), the partial
    // frame, the stream (capture stops), both receiving ends with any queued
    // chunks, the shared values.
    give_back_capture_gate(std::move(gate));
    resampler.reset();
    args.stream = InputStream();
    { [[maybe_unused]] Receiver<bool> released_stop = std::move(args.stop_receiver); }
    { [[maybe_unused]] Receiver<AudioChunk> released_audio = std::move(args.audio_receiver); }
}

ListenerHandle::ListenerHandle(ListenerBuffers buffers, Sender<bool> stop_sender,
                               JoinHandle<void> thread)
    : buffers_(std::move(buffers)), thread_(std::move(stop_sender), std::move(thread)) {}

std::vector<float> ListenerHandle::take_last_seconds(float seconds) const {
    return speech::take_last_seconds(buffers_, seconds);
}
std::vector<float> ListenerHandle::take_new_samples() const {
    return speech::take_new_samples(buffers_);
}
float ListenerHandle::seconds_since_grab() const {
    return speech::seconds_since_grab(buffers_);
}
float ListenerHandle::buffered_seconds() const {
    return speech::buffered_seconds(buffers_);
}
bool ListenerHandle::speaking() const {
    return buffers_.speaking->load();
}
std::optional<Error> ListenerHandle::lost() const {
    return *buffers_.lost->lock_ignoring_poison();
}

Result<ListenerHandle> begin_listener() {
    ListenerBuffers buffers = ListenerBuffers::make();
    auto [audio_sender, audio_receiver] = make_channel<AudioChunk>();
    auto [stop_sender, stop_receiver] = make_channel<bool>();

    OLIX_TRY_AS(OpenedMicrophone microphone,
                open_microphone(std::move(audio_sender), CaptureOwner::Listener));
    ListenerThreadArgs args{microphone.config.sample_rate,
                            std::move(audio_receiver),
                            std::move(stop_receiver),
                            std::move(microphone.stream),
                            buffers.speaking,
                            buffers.ring,
                            buffers.total,
                            buffers.lost};
    OLIX_TRY_AS(JoinHandle<void> thread,
                JoinHandle<void>::spawn(
                    [args = std::move(args)]() mutable { listener_thread(std::move(args)); }));
    return ListenerHandle(std::move(buffers), std::move(stop_sender), std::move(thread));
}

}  // namespace olix::speech
