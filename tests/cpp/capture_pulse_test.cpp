// Real capture: a private sound server whose null sink's monitor is the
// default input; a tone played into the sink must come back through the
// recorder and the listener.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "capture_pulse_server.hpp"
#include "log_capture.hpp"
#include "speech/audio_constants.hpp"
#include "speech/capture.hpp"
#include "test_support.hpp"

namespace olix::speech {
namespace {

using testing_support::LogCapture;
using testing_support::PulseServer;
using testing_support::run;
using testing_support::wait_exit;

using namespace std::chrono_literals;

constexpr float tone_seconds = 2.0f;

// A 440 Hz sine of amplitude 0.5, 16-bit mono at 16 kHz.
std::filesystem::path make_tone(const std::filesystem::path& dir) {
    const auto wav = dir / "tone.wav";
    run({OLIX_SOX, "-n", "-r", "16000", "-c", "1", "-b", "16", wav.string(), "synth",
         std::to_string(tone_seconds), "sine", "440", "vol", "0.5"});
    return wav;
}

// What a capture holds of the tone: its loud frames and their pitch.
struct ToneMeasure {
    std::size_t loud_frames = 0;
    double loud_rms = 0.0;
    double crossings_per_second = 0.0;
};

ToneMeasure measure(const std::vector<float>& samples) {
    ToneMeasure m;
    double loud_energy = 0.0;
    std::size_t crossings = 0;
    for (std::size_t at = 0; at + FRAME_SAMPLES <= samples.size(); at += FRAME_SAMPLES) {
        double energy = 0.0;
        for (std::size_t i = at; i < at + FRAME_SAMPLES; ++i) {
            energy += double(samples[i]) * samples[i];
        }
        if (std::sqrt(energy / FRAME_SAMPLES) > 0.1) {
            ++m.loud_frames;
            loud_energy += energy;
            for (std::size_t i = at + 1; i < at + FRAME_SAMPLES; ++i) {
                crossings += (samples[i - 1] < 0.0f) != (samples[i] < 0.0f);
            }
        }
    }
    if (m.loud_frames > 0) {
        const double loud_samples = double(m.loud_frames) * FRAME_SAMPLES;
        m.loud_rms = std::sqrt(loud_energy / loud_samples);
        m.crossings_per_second = static_cast<double>(crossings) / (loud_samples / SAMPLE_RATE);
    }
    return m;
}

void expect_tone(const std::vector<float>& samples) {
    const ToneMeasure m = measure(samples);
    const double loud_seconds = double(m.loud_frames) * FRAME_SAMPLES / SAMPLE_RATE;
    EXPECT_GT(loud_seconds, tone_seconds * 0.5);
    EXPECT_LT(loud_seconds, tone_seconds * 1.5);
    EXPECT_NEAR(m.loud_rms, 0.5 / std::sqrt(2.0), 0.08) << "amplitude survives the mono mix";
    EXPECT_NEAR(m.crossings_per_second, 880.0, 90.0) << "the rate is really 16 kHz";
}

class PulseCapture : public ::testing::Test {
protected:
    void SetUp() override {
        LogCapture::installed(log::Level::Debug);
        server_.emplace(home_.path());
        ASSERT_TRUE(server_->ready()) << "the private sound server did not start";
        tone_ = make_tone(home_.path());
        ASSERT_TRUE(std::filesystem::exists(tone_));
    }

    testing_support::TempHome home_;
    std::optional<PulseServer> server_;
    std::filesystem::path tone_;
};

TEST_F(PulseCapture, RecordingBringsBackThePlayedTone) {
    auto handle = begin_recording();
    ASSERT_TRUE(handle) << handle.error().message();
    ASSERT_EQ(wait_exit(server_->play(tone_)), 0);
    auto samples = stop_recording_capture(std::move(*handle));
    ASSERT_TRUE(samples) << samples.error().message();

    EXPECT_EQ(samples->size() % FRAME_SAMPLES, 0u) << "without a gate every frame is kept";
    EXPECT_GE(samples->size(), std::size_t(tone_seconds * 0.75f * SAMPLE_RATE));
    expect_tone(*samples);

    auto& log = LogCapture::installed();
    EXPECT_EQ(log.matching("Recording without VAD \\(models not available\\)$").size(), 1u);
    // The sound server's device is opened with every channel it offers.
    EXPECT_EQ(log.matching("\\[olix_lib::audio\\]\\[INFO\\] Audio: .+ @ 16000Hz 32ch "
                           "(I8|I16|I32|U8|F32)$")
                  .size(),
              1u);
    EXPECT_TRUE(server_->wait_until_idle()) << "the stopped recording released the microphone";
}

TEST_F(PulseCapture, ListenerBuffersTheToneAndReleasesTheMicrophone) {
    auto handle = begin_listener();
    ASSERT_TRUE(handle) << handle.error().message();
    EXPECT_EQ(LogCapture::installed().matching("Listener: .+ @ 16000Hz 32ch$").size(), 1u);

    const pid_t player = server_->play(tone_);
    bool heard_speech = false;
    int status = 0;
    for (int i = 0; i < 3000; ++i) {  // bounded by the player's exit, not by time
        heard_speech = heard_speech || handle->speaking();
        if (waitpid(player, &status, WNOHANG) == player) {
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(heard_speech);

    const float buffered = handle->buffered_seconds();
    EXPECT_GE(buffered, tone_seconds * 0.75f);
    EXPECT_LE(buffered, 30.0f);
    const auto fresh = handle->take_new_samples();
    EXPECT_GE(fresh.size(), std::size_t(buffered * SAMPLE_RATE));
    expect_tone(fresh);
    EXPECT_LT(handle->seconds_since_grab(), buffered);
    EXPECT_EQ(handle->take_last_seconds(1.0f).size(), std::size_t(SAMPLE_RATE));

    { auto released = std::move(*handle); }  // stops the listener without waiting
    EXPECT_TRUE(server_->wait_until_idle()) << "the listener let go of the microphone";
}

TEST_F(PulseCapture, ReleasedRecordingHandleStopsCapturing) {
    {
        auto handle = begin_recording();
        ASSERT_TRUE(handle) << handle.error().message();
        EXPECT_GE(server_->capture_streams(), 1);
    }
    EXPECT_TRUE(server_->wait_until_idle());
}

TEST_F(PulseCapture, TheSoundLibrariesStayOffStandardError) {
    // Standard error goes to a file across the libraries' start-up and a
    // recording; what they have to say belongs in the log.
    const auto captured = home_.path() / "stderr.txt";
    std::fflush(stderr);
    const int saved = ::dup(2);
    const int file = ::open(captured.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ASSERT_GE(file, 0);
    ::dup2(file, 2);
    auto handle = begin_recording();
    std::optional<Result<std::vector<float>>> samples;
    if (handle) {
        samples = stop_recording_capture(std::move(*handle));
    }
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    ::close(file);
    ASSERT_TRUE(handle) << handle.error().message();
    ASSERT_TRUE(*samples) << samples->error().message();
    std::ifstream in(captured);
    const std::string written((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(written, "");
}

TEST(NoSoundServer, CaptureFailsWithNoInputDevice) {
    testing_support::TempHome home;
    auto& log = LogCapture::installed();
    const std::size_t lines_before = log.matching("\\[INFO\\] (Audio|Listener): ").size();
    std::filesystem::create_directories(home.path() / "run");
    ::setenv("XDG_RUNTIME_DIR", (home.path() / "run").c_str(), 1);
    ::setenv("PULSE_SERVER", ("unix:" + (home.path() / "run" / "none").string()).c_str(), 1);

    auto recording = begin_recording();
    ASSERT_FALSE(recording);
    EXPECT_EQ(recording.error().chain(), std::vector<std::string>{"No input device"});
    auto listener = begin_listener();
    ASSERT_FALSE(listener);
    EXPECT_EQ(listener.error().chain(), std::vector<std::string>{"No input device"});
    EXPECT_EQ(log.matching("\\[INFO\\] (Audio|Listener): ").size(), lines_before)
        << "no device, no line";
}

// The sound libraries end the process on an assertion when they run out of
// descriptors halfway through their device list: without room to spare they
// are not started, and a later capture tries again. The library is started
// once a process: this needs a process of its own, as ctest gives each test.
TEST(NoSoundServer, TheSoundSystemWaitsForDescriptorsToSpare) {
    testing_support::TempHome home;
    std::filesystem::create_directories(home.path() / "run");
    ::setenv("XDG_RUNTIME_DIR", (home.path() / "run").c_str(), 1);
    ::setenv("PULSE_SERVER", ("unix:" + (home.path() / "run" / "none").string()).c_str(), 1);
    rlimit files{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
    const auto open =
        static_cast<rlim_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                          std::filesystem::directory_iterator()));
    rlimit lowered = files;
    lowered.rlim_cur = open + 16;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    auto short_of_descriptors = begin_recording();
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);
    ASSERT_FALSE(short_of_descriptors);
    EXPECT_TRUE(short_of_descriptors.error().message().starts_with(
        "too few free file descriptors to start the sound system ("))
        << short_of_descriptors.error().message();

    auto with_room = begin_recording();
    ASSERT_FALSE(with_room);
    EXPECT_EQ(with_room.error().chain(), std::vector<std::string>{"No input device"});
}

}  // namespace
}  // namespace olix::speech
