#include "speech/record_loop.hpp"

#include <chrono>

#include "speech/audio_constants.hpp"
#include "speech/capture_gate.hpp"
#include "speech/resampler.hpp"
#include "speech/stream_watch.hpp"

namespace olix::speech {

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

RecordingResult record_loop(std::uint32_t device_rate, PendingGate gate, Receiver<AudioChunk> audio,
                            Receiver<bool> stop, InputStream stream) {
    RecordingResult result;
    Resampler resampler(device_rate);
    StreamWatch watch(device_rate);
    // Whole frames, in capture order, while the gate is still being made.
    std::vector<float> waiting;
    bool gate_known = false;
    auto pass_waiting = [&] {
        for (std::size_t at = 0; at < waiting.size(); at += FRAME_SAMPLES) {
            keep_frame(gate.get(), std::span(waiting).subspan(at, FRAME_SAMPLES), result.samples);
        }
        waiting = {};
    };
    auto keep = [&](std::span<const float> frame) {
        if (!gate_known) {
            if (!gate.known()) {
                waiting.insert(waiting.end(), frame.begin(), frame.end());
                return;
            }
            gate_known = true;
            pass_waiting();
        }
        keep_frame(gate.get(), frame, result.samples);
    };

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

    pass_waiting();
    // Release in this order: the gate (kept for the next capture), then the
    // stream (capture stops), then both receiving ends with any chunks still
    // queued.
    give_back_capture_gate(gate.release());
    stream = InputStream();
    { [[maybe_unused]] Receiver<bool> released_stop = std::move(stop); }
    { [[maybe_unused]] Receiver<AudioChunk> released_audio = std::move(audio); }
    return result;
}

}  // namespace olix::speech
