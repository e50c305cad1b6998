// Real capture through the real voice-activity gate: a recording keeps the
// spoken part of what the sink plays and drops silence.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "audio/audio_constants.hpp"
#include "audio/capture.hpp"
#include "audio/capture_gate.hpp"
#include "capture_pulse_server.hpp"
#include "inference/models_dir.hpp"
#include "log_capture.hpp"
#include "test_support.hpp"

namespace olix::audio {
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

    testing_support::TempHome home_;
    std::optional<PulseServer> server_;
};

TEST_F(GatedCapture, KeepsSpeechAndDropsSilence) {
    // Speech with a second of silence before and after it.
    const auto spoken = home_.path() / "spoken.wav";
    const auto padded = home_.path() / "padded.wav";
    ASSERT_EQ(
        run({OLIX_ESPEAK, "-w", spoken.string(), "the quick brown fox jumps over the lazy dog"}),
        0);
    ASSERT_EQ(run({OLIX_SOX, spoken.string(), "-r", "16000", "-c", "1", padded.string(), "pad", "1",
                   "1"}),
              0);

    const auto silence = record_while(nullptr);
    EXPECT_LT(silence.size(), std::size_t(0.5 * SAMPLE_RATE)) << "silence is not kept";

    const auto speech = record_while(&padded);
    EXPECT_GT(speech.size(), std::size_t(0.8 * SAMPLE_RATE)) << "the spoken part is kept";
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
}  // namespace olix::audio
