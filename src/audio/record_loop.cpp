#include "audio/record_loop.hpp"

#include <chrono>

#include "audio/capture_gate.hpp"
#include "audio/resampler.hpp"
#include "audio/stream_watch.hpp"

namespace olix::audio {

namespace {
constexpr auto chunk_wait = std::chrono::milliseconds(10);
}

void keep_frame(std::optional<Vad>& gate, std::span<const float> frame, std::vector<float>& kept) {
    if (!gate) {
        kept.insert(kept.end(), frame.begin(), frame.end());
        return;
    }
    if (auto passed = gate->process_frame(frame)) {
        kept.insert(kept.end(), passed->begin(), passed->end());
    }
}

RecordingResult record_loop(std::uint32_t device_rate, std::optional<Vad> gate,
                            Receiver<AudioChunk> audio, Receiver<bool> stop, InputStream stream) {
    RecordingResult result;
    Resampler resampler(device_rate);
    StreamWatch watch(device_rate);
    auto keep = [&](std::span<const float> frame) { keep_frame(gate, frame, result.samples); };

    while (true) {
        // Only a received message stops; a stop channel without sender does not.
        if (stop.try_recv()) {
            resampler.flush_padded(keep);
            break;
        }
        auto chunk = audio.recv_timeout(chunk_wait);
        if (chunk) {
            resampler.feed(*chunk, keep);
        } else if (chunk.error() == RecvError::Disconnected) {
            break;
        }
        if (auto lost = watch.look(stream.counters())) {
            result.lost = std::move(lost);
            break;
        }
    }

    // Release in this order: the gate (kept for the next capture), then the
    // stream (capture stops), then both receiving ends with any chunks still
    // queued.
    give_back_capture_gate(std::move(gate));
    stream = InputStream();
    { [[maybe_unused]] Receiver<bool> released_stop = std::move(stop); }
    { [[maybe_unused]] Receiver<AudioChunk> released_audio = std::move(audio); }
    return result;
}

}  // namespace olix::audio
