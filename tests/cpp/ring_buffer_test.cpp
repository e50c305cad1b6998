// The listener's per-frame step and the readers of its ring.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>
#include <vector>

#include "speech/audio_constants.hpp"
#include "speech/ring_buffer.hpp"

namespace olix::speech {
namespace {

// A listener's shared values with the thread-side state of one run.
struct Listener {
    ListenerBuffers buffers = ListenerBuffers::make();
    std::optional<Vad> gate;
    std::uint64_t speech_frames = 0;
    std::uint64_t silence_frames = 0;
    ListenerContext context{gate,          speech_frames, silence_frames, *buffers.speaking,
                            *buffers.ring, *buffers.total};

    void push(float value, std::size_t n = FRAME_SAMPLES) {
        std::vector<float> frame(n, value);
        process_listener_chunk(frame, context);
    }
    // Frames whose samples count up from `first`, so positions can be checked.
    void push_numbered(std::size_t frames, float first = 0.0f) {
        std::vector<float> frame(FRAME_SAMPLES);
        for (std::size_t f = 0; f < frames; ++f) {
            std::iota(frame.begin(), frame.end(), first + static_cast<float>(f * FRAME_SAMPLES));
            process_listener_chunk(frame, context);
        }
    }
    bool speaking() const { return buffers.speaking->load(); }
    std::uint64_t total() const { return *buffers.total->lock_ignoring_poison(); }
};

template <class T>
void poison(PoisonMutex<T>& mutex) {
    try {
        auto guard = mutex.lock_ignoring_poison();
        throw std::runtime_error("holder failed");
    } catch (const std::runtime_error&) {
    }
    ASSERT_TRUE(mutex.is_poisoned());
}

TEST(ListenerStep, EnergyTestDecidesSpeechWithoutAGate) {
    const struct {
        float value;
        std::size_t n;
        bool speech;
    } cases[] = {{0.0317f, FRAME_SAMPLES, true}, {0.0316f, FRAME_SAMPLES, false},
                 {0.0f, FRAME_SAMPLES, false},   {0.0f, 0, false},
                 {-0.5f, FRAME_SAMPLES, true},   {std::nanf(""), FRAME_SAMPLES, false}};
    for (const auto& c : cases) {
        Listener listener;
        listener.push(c.value, c.n);
        EXPECT_EQ(listener.speaking(), c.speech) << c.value << " x" << c.n;
    }
    // Two samples whose mean square is exactly the threshold: silence.
    const std::vector<float> frame = {std::bit_cast<float>(0x3d372dbfu), 0.0f};
    ASSERT_EQ(frame[0] * frame[0] / 2.0f, ENERGY_THRESHOLD);
    Listener listener;
    process_listener_chunk(frame, listener.context);
    EXPECT_FALSE(listener.speaking());
}

TEST(ListenerStep, TwentyOneSilentFramesEndSpeech) {
    Listener listener;
    listener.push(0.5f);
    for (int i = 0; i < 20; ++i) {
        listener.push(0.0f);
    }
    EXPECT_TRUE(listener.speaking());
    listener.push(0.5f);  // a speech frame restarts the silent run
    for (int i = 0; i < 20; ++i) {
        listener.push(0.0f);
    }
    EXPECT_TRUE(listener.speaking());
    listener.push(0.0f);
    EXPECT_FALSE(listener.speaking());
    EXPECT_EQ(listener.total(), 43u * FRAME_SAMPLES);
}

TEST(ListenerStep, RingKeepsTheNewestThirtySeconds) {
    Listener listener;
    listener.push_numbered(1001);
    EXPECT_EQ(listener.total(), 480480u);
    EXPECT_FLOAT_EQ(buffered_seconds(listener.buffers), 30.0f);
    const auto all = take_last_seconds(listener.buffers, 1e30f);
    ASSERT_EQ(all.size(), RING_CAPACITY);
    EXPECT_EQ(all.front(), 480.0f);  // the first frame is gone
    EXPECT_EQ(all.back(), 480479.0f);
    for (std::size_t i = 1; i < all.size(); ++i) {
        ASSERT_EQ(all[i], all[i - 1] + 1.0f) << i;
    }
}

TEST(ListenerReaders, TakeLastSecondsTruncatesAndSaturates) {
    Listener listener;
    EXPECT_EQ(buffered_seconds(listener.buffers), 0.0f);
    listener.push_numbered(200);  // 96000 samples, 6 s
    const struct {
        float seconds;
        std::size_t count;
    } cases[] = {{3.0f, 48000},
                 {2.99999f, 47999},
                 {0.00001f, 0},
                 {-1.0f, 0},
                 {std::nanf(""), 0},
                 {1e30f, 96000},
                 {std::numeric_limits<float>::infinity(), 96000},
                 {10.0f, 96000}};
    for (const auto& c : cases) {
        const auto got = take_last_seconds(listener.buffers, c.seconds);
        ASSERT_EQ(got.size(), c.count) << c.seconds;
        if (!got.empty()) {
            EXPECT_EQ(got.back(), 95999.0f);
            EXPECT_EQ(got.front(), static_cast<float>(96000 - c.count));
        }
    }
}

TEST(ListenerReaders, TakeNewSamplesDeliversEachSampleOnce) {
    Listener listener;
    listener.push_numbered(3);
    EXPECT_FLOAT_EQ(seconds_since_grab(listener.buffers), 0.09f);
    EXPECT_EQ(take_new_samples(listener.buffers).size(), 3 * FRAME_SAMPLES);
    EXPECT_TRUE(take_new_samples(listener.buffers).empty());
    EXPECT_EQ(seconds_since_grab(listener.buffers), 0.0f);

    listener.push_numbered(1, 1440.0f);
    const auto fresh = take_new_samples(listener.buffers);
    ASSERT_EQ(fresh.size(), FRAME_SAMPLES);
    EXPECT_EQ(fresh.front(), 1440.0f);

    listener.push_numbered(1500, 1920.0f);  // more than the ring holds
    EXPECT_FLOAT_EQ(seconds_since_grab(listener.buffers), 45.0f);
    const auto capped = take_new_samples(listener.buffers);
    ASSERT_EQ(capped.size(), RING_CAPACITY);
    EXPECT_EQ(capped.back(), 1920.0f + 720000.0f - 1.0f);
}

TEST(ListenerReaders, PoisonedRingIsReadAsEmptyAndNoLongerWritten) {
    Listener listener;
    listener.push_numbered(2);
    poison(*listener.buffers.ring);

    listener.push(0.5f);  // still judged, not stored
    EXPECT_TRUE(listener.speaking());
    EXPECT_EQ(listener.total(), 2 * FRAME_SAMPLES);
    EXPECT_TRUE(take_last_seconds(listener.buffers, 1.0f).empty());
    EXPECT_EQ(buffered_seconds(listener.buffers), 0.0f);
    EXPECT_TRUE(take_new_samples(listener.buffers).empty());
    EXPECT_EQ(seconds_since_grab(listener.buffers), 0.0f) << "the grab still advanced";
}

TEST(ListenerReaders, PoisonedTotalStopsCountingButIsStillRead) {
    Listener listener;
    listener.push_numbered(2);
    poison(*listener.buffers.total);
    listener.push_numbered(1);
    EXPECT_EQ(listener.total(), 2 * FRAME_SAMPLES);
    EXPECT_EQ(take_new_samples(listener.buffers).size(), 2 * FRAME_SAMPLES);
    EXPECT_FLOAT_EQ(buffered_seconds(listener.buffers), 0.09f);
}

}  // namespace
}  // namespace olix::speech
