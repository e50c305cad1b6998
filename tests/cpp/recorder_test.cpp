// The recording loop over real channels (no microphone), the choice of the
// input configuration, and the recorder's error texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <thread>
#include <vector>

#include "speech/capture.hpp"
#include "speech/microphone.hpp"
#include "speech/record_loop.hpp"

namespace olix::speech {
namespace {

std::vector<float> ramp(std::size_t n, float start = 1.0f) {
    std::vector<float> v(n);
    std::iota(v.begin(), v.end(), start);
    return v;
}

// Runs a recording over the given chunks on its own thread, as the recorder does.
struct LoopRun {
    std::pair<Sender<AudioChunk>, Receiver<AudioChunk>> audio = make_channel<AudioChunk>();
    std::pair<Sender<bool>, Receiver<bool>> stop = make_channel<bool>();

    std::vector<float> run(std::uint32_t rate) {
        return record_loop(rate, PendingGate(), std::move(audio.second), std::move(stop.second),
                           InputStream())
            .samples;
    }
};

TEST(RecordLoop, StopPadsThePartialFrameWithZeros) {
    std::vector<float> want = ramp(1000);
    want.resize(1440, 0.0f);
    // The stop must come after the loop took the chunk; a loop that saw the
    // stop first answers nothing, so that run is retried with a longer pause.
    std::vector<float> result;
    for (int pause_ms = 20; pause_ms <= 2000 && result.empty(); pause_ms *= 4) {
        LoopRun loop;
        std::thread worker([&] { result = loop.run(16000); });
        ASSERT_TRUE(loop.audio.first.send(ramp(1000)));
        std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
        ASSERT_TRUE(loop.stop.first.send(false));  // any value stops
        worker.join();
    }
    EXPECT_EQ(result, want);
}

TEST(RecordLoop, StopBeforeAnyAudioYieldsNothingAndQueuedChunksAreNotRead) {
    LoopRun loop;
    ASSERT_TRUE(loop.stop.first.send(true));
    ASSERT_TRUE(loop.audio.first.send(ramp(960)));
    EXPECT_TRUE(loop.run(16000).empty());
}

TEST(RecordLoop, ClosedAudioChannelDropsThePartialFrame) {
    LoopRun loop;
    ASSERT_TRUE(loop.audio.first.send(ramp(500)));
    ASSERT_TRUE(loop.audio.first.send(ramp(100, 501.0f)));
    { auto gone = std::move(loop.audio.first); }
    { auto gone = std::move(loop.stop.first); }  // a stop channel without sender is no stop
    EXPECT_EQ(loop.run(16000), ramp(480));
}

TEST(RecordLoop, ResamplesDeviceRateAudio) {
    LoopRun loop;
    ASSERT_TRUE(loop.audio.first.send(ramp(48000 * 3 / 100 * 2)));  // 60 ms at 48 kHz
    { auto gone = std::move(loop.audio.first); }
    const auto result = loop.run(48000);
    ASSERT_EQ(result.size(), 960u);
    EXPECT_EQ(result[0], 0.0f);
    EXPECT_EQ(result[1], 3.0f);
    EXPECT_EQ(result[959], 2877.0f);
}

TEST(InputConfigChoice, FirstRangeWithSixteenKilohertzWins) {
    const InputConfig fallback{1, 48000, SampleFormat::I16};
    int default_reads = 0;
    auto read_default = [&]() -> Result<InputConfig> {
        ++default_reads;
        return fallback;
    };
    const struct {
        const char* name;
        std::vector<ConfigRange> ranges;
        InputConfig want;
    } cases[] = {
        {"second range",
         {{2, 44100, 48000, SampleFormat::F32}, {2, 8000, 16000, SampleFormat::I16}},
         {2, 16000, SampleFormat::I16}},
        {"exact range", {{8, 16000, 16000, SampleFormat::F32}}, {8, 16000, SampleFormat::F32}},
        {"first wins even when refused later",
         {{1, 8000, 96000, SampleFormat::I24}, {1, 8000, 96000, SampleFormat::F32}},
         {1, 16000, SampleFormat::I24}},
        {"no range includes it",
         {{2, 16001, 48000, SampleFormat::F32}, {2, 8000, 15999, SampleFormat::F32}},
         fallback},
        {"no ranges", {}, fallback},
    };
    for (const auto& c : cases) {
        auto got = choose_input_config(c.ranges, read_default);
        ASSERT_TRUE(got) << c.name;
        EXPECT_EQ(*got, c.want) << c.name;
    }
    EXPECT_EQ(default_reads, 2);

    auto listing_failed = choose_input_config(std::unexpected(Error("device gone")), read_default);
    EXPECT_EQ(listing_failed.error().message(), "device gone");
    auto no_default = choose_input_config(std::vector<ConfigRange>{},
                                          [] -> Result<InputConfig> { return fail("no default"); });
    EXPECT_EQ(no_default.error().message(), "no default");
}

TEST(InputConfigChoice, TheDeviceIsAskedOnlyUntilAFormatIsTaken) {
    using Taken = std::vector<std::pair<SampleFormat, std::uint32_t>>;
    const struct {
        const char* name;
        Taken taken;  // what the device takes
        Result<InputConfig> want;
        int probes;
    } cases[] = {
        {"float at 16 kHz",
         {{SampleFormat::F32, 16000}},
         InputConfig{32, 16000, SampleFormat::F32},
         1},
        {"16-bit only", {{SampleFormat::I16, 16000}}, InputConfig{32, 16000, SampleFormat::I16}, 2},
        {"its own rate only",
         {{SampleFormat::F32, 44100}},
         InputConfig{32, 44100, SampleFormat::F32},
         7},
        {"a format the set-up refuses",
         {{SampleFormat::I24, 16000}},
         InputConfig{32, 16000, SampleFormat::I24},
         6},
        {"nothing it takes", {}, fail("Unsupported sample format"), 12},
    };
    for (const auto& c : cases) {
        int probes = 0;
        auto probe = [&](SampleFormat format, std::uint32_t rate) -> Result<bool> {
            ++probes;
            return std::find(c.taken.begin(), c.taken.end(), std::pair{format, rate}) !=
                   c.taken.end();
        };
        EXPECT_EQ(probe_input_config(32, 44100.0, probe), c.want) << c.name;
        EXPECT_EQ(probes, c.probes) << c.name;
    }
    auto gone = probe_input_config(2, 48000.0, [](SampleFormat, std::uint32_t) -> Result<bool> {
        return fail("Device unavailable");
    });
    EXPECT_EQ(gone, fail("Device unavailable")) << "a device gone ends the asking";
}

TEST(CaptureLogLine, RecorderNamesTheFormatListenerDoesNot) {
    const InputConfig config{2, 44100, SampleFormat::F32};
    EXPECT_EQ(capture_log_line(CaptureOwner::Recorder, "Ok(mic)", config),
              "Audio: Ok(mic) @ 44100Hz 2ch F32");
    EXPECT_EQ(capture_log_line(CaptureOwner::Listener, "Ok(mic)", config),
              "Listener: Ok(mic) @ 44100Hz 2ch");
}

TEST(Recorder, JoinFailureHasOneFixedMessage) {
    auto payload = std::make_exception_ptr(std::runtime_error("boom"));
    const Error error = map_recording_join_error(payload);
    EXPECT_EQ(error.chain(), std::vector<std::string>{"Recording thread panicked"});
}

TEST(Recorder, JoinHandleReportsAnExceptionThatEndedTheThread) {
    auto ok = JoinHandle<std::vector<float>>::spawn([] { return std::vector<float>{1.0f}; });
    ASSERT_TRUE(ok);
    EXPECT_EQ(std::move(*ok).join().value(), std::vector<float>{1.0f});
    auto failed = JoinHandle<std::vector<float>>::spawn(
        []() -> std::vector<float> { throw std::runtime_error("boom"); });
    ASSERT_TRUE(failed);
    EXPECT_FALSE(std::move(*failed).join().has_value());
}

}  // namespace
}  // namespace olix::speech
