#pragma once
// The continuous listener's shared values and the work on them: the per-frame
// step of the listener thread (speech decision, speaking flag, ring of the
// last RING_CAPACITY samples, sample total) and the readers behind the handle.
// Lock order: grabbed, then ring, then total.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "common/error.hpp"
#include "common/poison_mutex.hpp"
#include "speech/resampler.hpp"
#include "speech/vad.hpp"

namespace olix::speech {

// Mean square of a frame above which it is speech when there is no gate.
inline constexpr float ENERGY_THRESHOLD = 0.001f;
// Consecutive silent frames that still leave the speech run open.
inline constexpr std::uint64_t SILENCE_LIMIT = 20;

// A fixed circular buffer of the newest samples, oldest first.
class SampleRing {
public:
    explicit SampleRing(std::size_t capacity);
    SampleRing() : SampleRing(0) {}

    // Appends the samples, overwriting the oldest beyond the capacity.
    void push(std::span<const float> samples);
    std::size_t size() const { return size_; }
    std::size_t capacity() const { return storage_.size(); }
    // The newest min(count, size) samples, oldest first.
    std::vector<float> copy_last(std::size_t count) const;

private:
    std::vector<float> storage_;
    std::size_t start_ = 0;  // index of the oldest sample
    std::size_t size_ = 0;
};

// What a listener shares between its thread and its handle.
struct ListenerBuffers {
    std::shared_ptr<PoisonMutex<SampleRing>> ring;
    std::shared_ptr<PoisonMutex<std::uint64_t>> total;
    std::shared_ptr<PoisonMutex<std::uint64_t>> grabbed;
    std::shared_ptr<std::atomic<bool>> speaking;
    // The stream's error once the microphone was lost and the listener ended.
    std::shared_ptr<PoisonMutex<std::optional<Error>>> lost;

    // An empty ring with room for RING_CAPACITY samples, counts at 0, not
    // speaking, nothing lost.
    static ListenerBuffers make();
};

// The listener thread's view for one frame; only that thread uses it.
struct ListenerContext {
    std::optional<Vad>& gate;
    std::uint64_t& speech_frames;
    std::uint64_t& silence_frames;
    std::atomic<bool>& speaking;
    PoisonMutex<SampleRing>& ring;
    PoisonMutex<std::uint64_t>& total;
};

// Judges one frame, updates the counters and the flag, and keeps a copy of it.
void process_listener_chunk(std::span<const float> frame, ListenerContext& context);

// Resamples one chunk and runs every frame it completes through the step above.
void feed_listener(Resampler& resampler, std::span<const float> chunk, ListenerContext& context);

// Readers; the caller holds the listener state's lock, so they never overlap.
std::vector<float> take_last_seconds(const ListenerBuffers& buffers, float seconds);
std::vector<float> take_new_samples(const ListenerBuffers& buffers);
float seconds_since_grab(const ListenerBuffers& buffers);
float buffered_seconds(const ListenerBuffers& buffers);

}  // namespace olix::speech
