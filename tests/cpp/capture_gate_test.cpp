// Real capture through the real voice-activity gate: a recording keeps the
// spoken part of what the sink plays and drops silence.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "capture_pulse_server.hpp"
#include "files.hpp"
#include "inference/models_dir.hpp"
#include "log_capture.hpp"
#include "speech/audio_constants.hpp"
#include "speech/capture.hpp"
#include "speech/capture_gate.hpp"
#include "test_support.hpp"

namespace olix::speech {
namespace {

using namespace std::chrono_literals;
using testing_support::LogCapture;
using testing_support::PulseServer;
using testing_support::run;
using testing_support::wait_exit;

const std::filesystem::path runtime_dir = OLIX_RUNTIME_DIR;

class GatedCapture : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(runtime_dir / "silero_vad.onnx") ||
            !std::filesystem::exists(runtime_dir / "libonnxruntime.so.1")) {
            GTEST_SKIP() << "the runtime and voice-activity model are not fetched";
        }
        LogCapture::installed();
        const auto models = home_.path() / "models";
        std::filesystem::create_directories(models);
        std::filesystem::copy_file(runtime_dir / "silero_vad.onnx", models / VAD_MODEL_FILE);
        ::setenv("ORT_DYLIB_PATH", (runtime_dir / "libonnxruntime.so.1").c_str(), 1);
        inference::MODELS_DIR.set(models);
        server_.emplace(home_.path());
        ASSERT_TRUE(server_->ready()) << "the private sound server did not start";
    }

    // Records while `wav` plays (or for a moment of silence without one).
    std::vector<float> record_while(const std::filesystem::path* wav) {
        auto handle = begin_recording();
        EXPECT_TRUE(handle) << handle.error().message();
        if (!handle) {
            return {};
        }
        if (wav != nullptr) {
            EXPECT_EQ(wait_exit(server_->play(*wav)), 0);
        } else {
            std::this_thread::sleep_for(1500ms);
        }
        auto samples = stop_recording_capture(std::move(*handle));
        EXPECT_TRUE(samples) << samples.error().message();
        return samples.value_or(std::vector<float>{});
    }

    // Speech with `pad` seconds of silence before and after it.
    std::filesystem::path padded_speech(const std::string& pad = "1") {
        const auto spoken = home_.path() / "spoken.wav";
        const auto padded = home_.path() / "padded.wav";
        EXPECT_EQ(run({OLIX_ESPEAK, "-w", spoken.string(),
                       "the quick brown fox jumps over the lazy dog"}),
                  0);
        EXPECT_EQ(run({OLIX_SOX, spoken.string(), "-r", "16000", "-c", "1", padded.string(), "pad",
                       pad, pad}),
                  0);
        return padded;
    }

    std::filesystem::path models() const { return home_.path() / "models"; }

    testing_support::TempHome home_;
    std::optional<PulseServer> server_;
};

TEST_F(GatedCapture, KeepsSpeechAndDropsSilence) {
    const auto padded = padded_speech();
    const auto silence = record_while(nullptr);
    EXPECT_LT(silence.size(), std::size_t(0.5 * SAMPLE_RATE)) << "silence is not kept";

    const auto speech = record_while(&padded);
    EXPECT_GT(speech.size(), std::size_t(0.8 * SAMPLE_RATE)) << "the spoken part is kept";
    EXPECT_TRUE(LogCapture::installed().matching("Recording without VAD").empty());
}

// The process's first gate is made only once its model file can be read: a
// pipe that is filled after the speech was played and the stop was asked.
// Until then the microphone records and the frames wait; then the gate passes
// them as one there from the start does, which the second recording has.
TEST_F(GatedCapture, FirstRecordingRecordsWhileItsGateIsMadeAndLosesNothing) {
    const auto padded = padded_speech("0.2");
    const auto gate_file = models() / VAD_MODEL_FILE;
    const std::string model = testing_support::read_file(gate_file);
    std::filesystem::remove(gate_file);
    ASSERT_EQ(::mkfifo(gate_file.c_str(), 0600), 0);
    auto feed_gate_file = [&] {
        const int pipe = ::open(gate_file.c_str(), O_WRONLY);
        ASSERT_GE(pipe, 0);
        for (std::size_t at = 0; at < model.size();) {
            const ssize_t wrote = ::write(pipe, model.data() + at, model.size() - at);
            ASSERT_GT(wrote, 0);
            at += static_cast<std::size_t>(wrote);
        }
        ::close(pipe);
    };

    auto beginning = std::async(std::launch::async, [] { return begin_recording(); });
    const bool recording = server_->wait_for_capture_streams(1);
    if (!recording) {
        feed_gate_file();  // lets a recording that waits for its gate go on
    }
    auto handle = beginning.get();
    ASSERT_TRUE(handle) << handle.error().message();
    ASSERT_TRUE(recording) << "the microphone opens before the gate is there";
    EXPECT_EQ(wait_exit(server_->play(padded)), 0);
    auto stopping =
        std::async(std::launch::async, [&] { return stop_recording_capture(std::move(*handle)); });
    feed_gate_file();
    auto first = stopping.get();
    ASSERT_TRUE(first) << first.error().message();

    const auto later = record_while(&padded);
    EXPECT_GT(later.size(), std::size_t(0.8 * SAMPLE_RATE)) << "the spoken part is kept";
    EXPECT_GT(first->size(), later.size() * 9 / 10);
    EXPECT_LT(first->size(), later.size() * 11 / 10 + FRAME_SAMPLES);
    EXPECT_TRUE(LogCapture::installed().matching("Recording without VAD").empty());
}

TEST_F(GatedCapture, ListenerHearsSpeechThroughTheGate) {
    const auto spoken = home_.path() / "spoken.wav";
    ASSERT_EQ(run({OLIX_ESPEAK, "-w", spoken.string(), "hello there, this is a test"}), 0);
    auto handle = begin_listener();
    ASSERT_TRUE(handle) << handle.error().message();
    const pid_t player = server_->play(spoken);
    bool heard = false;
    int status = 0;
    for (int i = 0; i < 3000; ++i) {  // bounded by the player's exit, not by time
        heard = heard || handle->speaking();
        if (waitpid(player, &status, WNOHANG) == player) {
            break;
        }
        std::this_thread::sleep_for(10ms);
    }
    for (int i = 0; i < 100 && !heard; ++i) {  // the last frames may still be on their way
        heard = handle->speaking();
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(heard);
    EXPECT_GT(handle->buffered_seconds(), 1.0f) << "the ring keeps silence and speech alike";
}

}  // namespace
}  // namespace olix::speech
