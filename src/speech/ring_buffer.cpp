#include "speech/ring_buffer.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "speech/audio_constants.hpp"

namespace olix::speech {

namespace {

constexpr float samples_per_second = static_cast<float>(SAMPLE_RATE);

bool is_speech(std::optional<Vad>& gate, std::span<const float> frame) {
    if (gate) {
        return gate->process_frame(frame).has_value();
    }
    float sum = 0.0f;
    for (float x : frame) {
        sum += x * x;
    }
    // An empty frame gives 0 / 0, which is not above the threshold.
    return sum / static_cast<float>(frame.size()) > ENERGY_THRESHOLD;
}

// seconds × 16000, truncated toward zero and saturated to the 64-bit range.
std::uint64_t samples_for(float seconds) {
    const float product = seconds * samples_per_second;
    if (!(product > 0.0f)) {
        return 0;
    }
    if (product >= 18446744073709551616.0f) {
        return std::numeric_limits<std::uint64_t>::max();
    }
    return static_cast<std::uint64_t>(product);
}

}  // namespace

SampleRing::SampleRing(std::size_t capacity) : storage_(capacity, 0.0f) {}

void SampleRing::push(std::span<const float> samples) {
    const std::size_t capacity = storage_.size();
    if (capacity == 0) {
        return;
    }
    if (samples.size() >= capacity) {
        samples = samples.last(capacity);
        std::copy(samples.begin(), samples.end(), storage_.begin());
        start_ = 0;
        size_ = capacity;
        return;
    }
    for (float x : samples) {
        if (size_ < capacity) {
            storage_[(start_ + size_) % capacity] = x;
            ++size_;
        } else {
            storage_[start_] = x;
            start_ = (start_ + 1) % capacity;
        }
    }
}

std::vector<float> SampleRing::copy_last(std::size_t count) const {
    const std::size_t k = std::min(count, size_);
    std::vector<float> out;
    out.reserve(k);
    const std::size_t capacity = storage_.size();
    const std::size_t first = capacity == 0 ? 0 : (start_ + size_ - k) % capacity;
    const std::size_t head = std::min(k, capacity - first);
    out.insert(out.end(), storage_.begin() + first, storage_.begin() + first + head);
    out.insert(out.end(), storage_.begin(), storage_.begin() + (k - head));
    return out;
}

ListenerBuffers ListenerBuffers::make() {
    return {std::make_shared<PoisonMutex<SampleRing>>(SampleRing(RING_CAPACITY)),
            std::make_shared<PoisonMutex<std::uint64_t>>(0),
            std::make_shared<PoisonMutex<std::uint64_t>>(0),
            std::make_shared<std::atomic<bool>>(false),
            std::make_shared<PoisonMutex<std::optional<Error>>>()};
}

void process_listener_chunk(std::span<const float> frame, ListenerContext& context) {
    if (is_speech(context.gate, frame)) {
        ++context.speech_frames;
        context.silence_frames = 0;
    } else {
        ++context.silence_frames;
        if (context.silence_frames > SILENCE_LIMIT) {
            context.speech_frames = 0;
        }
    }
    // Stored before the ring's lock, so a poisoned ring still updates the flag.
    context.speaking.store(context.speech_frames != 0);

    auto ring = context.ring.lock();
    if (!ring) {
        return;
    }
    (*ring)->push(frame);
    if (auto total = context.total.lock()) {
        **total += frame.size();
    }
}

void feed_listener(Resampler& resampler, std::span<const float> chunk, ListenerContext& context) {
    resampler.feed(chunk,
                   [&](std::span<const float> frame) { process_listener_chunk(frame, context); });
}

std::vector<float> take_last_seconds(const ListenerBuffers& buffers, float seconds) {
    auto ring = buffers.ring->lock();
    if (!ring) {
        return {};
    }
    return (*ring)->copy_last(samples_for(seconds));
}

std::vector<float> take_new_samples(const ListenerBuffers& buffers) {
    auto grabbed = buffers.grabbed->lock_ignoring_poison();
    auto ring = buffers.ring->lock();
    // The total is read while the ring is held, so a frame pushed meanwhile is
    // either both copied and counted as grabbed, or neither.
    const std::uint64_t total = *buffers.total->lock_ignoring_poison();
    const std::uint64_t previous = std::exchange(*grabbed, total);
    if (!ring || total <= previous) {
        return {};
    }
    const std::uint64_t fresh = total - previous;
    return (*ring)->copy_last(static_cast<std::size_t>(
        std::min<std::uint64_t>(fresh, std::numeric_limits<std::size_t>::max())));
}

float seconds_since_grab(const ListenerBuffers& buffers) {
    const std::uint64_t total = *buffers.total->lock_ignoring_poison();
    const std::uint64_t grabbed = *buffers.grabbed->lock_ignoring_poison();
    const std::uint64_t fresh = grabbed > total ? 0 : total - grabbed;
    return static_cast<float>(fresh) / samples_per_second;
}

float buffered_seconds(const ListenerBuffers& buffers) {
    auto ring = buffers.ring->lock();
    if (!ring) {
        return 0.0f;
    }
    return static_cast<float>((*ring)->size()) / samples_per_second;
}

}  // namespace olix::speech
