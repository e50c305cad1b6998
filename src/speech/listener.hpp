#pragma once
// The body of the continuous listener's thread.

#include <cstdint>
#include <memory>
#include <optional>

#include "common/channel.hpp"
#include "speech/input_stream.hpp"
#include "speech/ring_buffer.hpp"
#include "speech/vad.hpp"

namespace olix::speech {

// What the listener thread owns from its start to its end.
struct ListenerThreadArgs {
    std::uint32_t sample_rate;
    Receiver<AudioChunk> audio_receiver;
    Receiver<bool> stop_receiver;
    InputStream stream;
    std::shared_ptr<std::atomic<bool>> speaking;
    std::shared_ptr<PoisonMutex<SampleRing>> ring;
    std::shared_ptr<PoisonMutex<std::uint64_t>> total;
    // Where the thread leaves the stream's error when the microphone is lost.
    std::shared_ptr<PoisonMutex<std::optional<Error>>> lost = nullptr;
};

// Takes a gate, which may mean making the process's first one while the
// audio captured meanwhile waits in the channel, then feeds every chunk into
// the ring until a stop message (any value), until the audio channel closes
// or until the stream is lost (its error then goes to `lost`); a partial
// last frame is dropped.
void listener_thread(ListenerThreadArgs args);

}  // namespace olix::speech
