#pragma once
// The microphone's input stream: the data callback that turns every captured
// buffer into one mono chunk for the capture's worker thread, the error
// callback, and the owner of a running stream of the audio library.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "common/channel.hpp"
#include "common/error.hpp"

namespace olix::speech {

// Mono samples at the device rate, one per delivered buffer; may be empty.
using AudioChunk = std::vector<float>;

// The sample formats a device may deliver. Only the first five are accepted;
// I24 stands for the formats the capture set-up refuses.
enum class SampleFormat { I8, I16, I32, U8, F32, I24 };

std::string_view sample_format_name(SampleFormat format);

// One sample scaled to a 32-bit float; every scale is an exact power of two.
inline float convert_sample(std::int8_t x) {
    return static_cast<float>(x) * 0x1p-7f;
}
inline float convert_sample(std::int16_t x) {
    return static_cast<float>(x) * 0x1p-15f;
}
inline float convert_sample(std::int32_t x) {
    return static_cast<float>(x) * 0x1p-31f;
}
inline float convert_sample(std::uint8_t x) {
    return static_cast<float>(static_cast<int>(x) - 128) * 0x1p-7f;
}
inline float convert_sample(float x) {
    return x;
}

// Owned by the data callback of one stream; only the capture thread touches it.
struct InputCallbackState {
    Sender<AudioChunk> sender;
    std::vector<float> mono_buffer;
    std::size_t channels = 1;
    // Which channels have carried a sample other than zero, and how many.
    std::vector<bool> live = std::vector<bool>(channels, false);
    std::size_t live_channels = 0;
};

// The data callback: mixes one buffer of interleaved samples down to mono
// and sends it as one chunk. A trailing incomplete frame is dropped. It never
// waits; a chunk nobody receives any more is dropped silently.
//
// The mix is the mean of the channels that carry signal. A sound server's
// device offers far more channels than the source behind it fills (32 for a
// stereo microphone, most of them exact zeros); counting those would cut the
// level. A channel counts from its first sample that is not exactly zero, as
// no real input stays digitally silent.
template <class T>
void on_input_data(InputCallbackState& state, std::span<const T> data) {
    std::vector<float>& mono = state.mono_buffer;
    mono.clear();
    if (state.channels <= 1) {
        mono.reserve(data.size());
        for (T x : data) {
            mono.push_back(convert_sample(x));
        }
    } else {
        const std::size_t n = state.channels;
        if (state.live.size() != n) {
            state.live.assign(n, false);
            state.live_channels = 0;
        }
        for (std::size_t start = 0; start + n <= data.size(); start += n) {
            float sum = 0.0f;
            for (std::size_t c = 0; c < n; ++c) {
                const float value = convert_sample(data[start + c]);
                if (value != 0.0f && !state.live[c]) {
                    state.live[c] = true;
                    ++state.live_channels;
                }
                sum += value;
            }
            mono.push_back(sum / static_cast<float>(std::max<std::size_t>(state.live_channels, 1)));
        }
    }
    // The send fails only when the worker is gone; the chunk is then dropped.
    (void)state.sender.send(AudioChunk(mono.begin(), mono.end()));
}

// What the capture thread reports to the worker, which reads it between
// chunks: counts only, so that the capture thread never logs or waits.
struct StreamCounters {
    std::atomic<std::uint64_t> frames{0};    // frames delivered so far
    std::atomic<std::uint64_t> overruns{0};  // buffers the library flagged as overrun
    std::atomic<bool> ended{false};          // the library stopped calling back
};

// One delivered buffer of `frames` interleaved frames (no input: none): counted,
// then converted and sent by on_input_data.
template <class T>
void on_input_buffer(StreamCounters& counters, InputCallbackState& state, const T* input,
                     std::size_t frames, bool overrun) {
    if (overrun) {
        counters.overruns.fetch_add(1, std::memory_order_relaxed);
    }
    counters.frames.fetch_add(frames, std::memory_order_relaxed);
    const std::size_t count =
        input == nullptr ? 0 : frames * std::max<std::size_t>(state.channels, 1);
    on_input_data<T>(state, std::span<const T>(input, count));
}

// The one log line of a stream error: "Stream error: " and the error's text.
void on_stream_error(Error error);

// What a stream is built from: the device, its channels and rate, and the
// format of its samples. The buffer size is the library's default.
struct StreamConfig {
    int device = -1;
    std::uint16_t channels = 1;
    std::uint32_t sample_rate = 0;
};

// A built input stream of the audio library. Releasing it stops the capture,
// ends both callbacks and releases the data callback state (and with it the
// audio channel's sender). An empty stream owns nothing.
class InputStream {
public:
    struct Native;
    InputStream();
    explicit InputStream(std::unique_ptr<Native> native);
    InputStream(InputStream&&) noexcept;
    InputStream& operator=(InputStream&&) noexcept;
    ~InputStream();

    Result<> start();

    // What the capture thread has counted; none for an empty stream.
    const StreamCounters* counters() const;

private:
    std::unique_ptr<Native> native_;
};

// Builds (does not start) a stream whose data callback is on_input_data for
// the format's sample type. On failure the state, and its sender, is released.
// Expects one of the five accepted formats.
Result<InputStream> build_input_stream_for(const StreamConfig& config, SampleFormat format,
                                           InputCallbackState state);

}  // namespace olix::speech
