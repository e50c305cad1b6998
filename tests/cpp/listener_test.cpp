// The listener thread over real channels (no microphone).
#include <gtest/gtest.h>

#include <numeric>
#include <thread>
#include <vector>

#include "speech/audio_constants.hpp"
#include "speech/listener.hpp"
#include "wait.hpp"

namespace olix::speech {
namespace {

struct ListenerRun {
    ListenerBuffers buffers = ListenerBuffers::make();
    std::pair<Sender<AudioChunk>, Receiver<AudioChunk>> audio = make_channel<AudioChunk>();
    std::pair<Sender<bool>, Receiver<bool>> stop = make_channel<bool>();

    void run(std::uint32_t rate) {
        listener_thread({rate, std::move(audio.second), std::move(stop.second), InputStream(),
                         buffers.speaking, buffers.ring, buffers.total});
    }
    std::uint64_t total() const { return *buffers.total->lock_ignoring_poison(); }
};

TEST(ListenerThread, ClosedAudioChannelEndsAfterEveryQueuedChunk) {
    ListenerRun listener;
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(listener.audio.first.send(AudioChunk(300, 0.5f)));
        ASSERT_TRUE(listener.audio.first.send(AudioChunk{}));
    }
    { auto gone = std::move(listener.audio.first); }
    { auto gone = std::move(listener.stop.first); }  // no sender is no stop
    listener.run(16000);
    // 1500 samples make three frames; the 60 left over are dropped.
    EXPECT_EQ(listener.total(), 3 * FRAME_SAMPLES);
    EXPECT_EQ(take_last_seconds(listener.buffers, 1.0f), std::vector<float>(1440, 0.5f));
    EXPECT_TRUE(listener.buffers.speaking->load());
}

TEST(ListenerThread, QueuedStopWinsOverQueuedChunks) {
    ListenerRun listener;
    ASSERT_TRUE(listener.audio.first.send(AudioChunk(4800, 0.5f)));
    ASSERT_TRUE(listener.stop.first.send(false));
    listener.run(16000);
    EXPECT_EQ(listener.total(), 0u);
    EXPECT_FALSE(listener.buffers.speaking->load());
}

TEST(ListenerThread, StopEndsAnIdleListenerAndCountersSpanChunks) {
    ListenerRun listener;
    std::thread worker([&] { listener.run(48000); });
    // 10 speech frames at 48 kHz, then 30 silent ones cut into uneven chunks.
    ASSERT_TRUE(listener.audio.first.send(AudioChunk(10 * 1440, 0.5f)));
    std::vector<float> silence(30 * 1440, 0.0f);
    for (std::size_t at = 0; at < silence.size(); at += 1000) {
        const std::size_t n = std::min<std::size_t>(1000, silence.size() - at);
        ASSERT_TRUE(listener.audio.first.send(AudioChunk(n, 0.0f)));
    }
    testing_support::wait_until([&] { return listener.total() >= 40 * FRAME_SAMPLES; },
                                std::chrono::seconds(20));
    // The thread must end on the stop although its audio channel stays open.
    ASSERT_TRUE(listener.stop.first.send(true));
    worker.join();
    EXPECT_EQ(listener.total(), 40 * FRAME_SAMPLES);
    EXPECT_FALSE(listener.buffers.speaking->load()) << "21 silent frames end speech";
    EXPECT_FALSE(listener.audio.first.send(AudioChunk{})) << "receiver released";
}

}  // namespace
}  // namespace olix::speech
