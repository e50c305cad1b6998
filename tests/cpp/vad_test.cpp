// The voice-activity gate: its speech runs on generated models whose verdict
// is the frame's first sample, and the real voice-activity model on silence
// and on synthetic speech.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>

#include "inference_support.hpp"
#include "log_capture.hpp"
#include "speech/vad.hpp"

namespace olix::speech {
namespace {

namespace fs = std::filesystem;
const fs::path vad_models = OLIX_VAD_MODELS;
constexpr std::size_t N = 480;

// A frame whose first sample is the generated model's speech probability and
// whose last sample tags it; a second sample that is not 0 makes the run fail.
std::vector<float> frame(float probability, float tag, bool failing = false) {
    std::vector<float> samples(N, 0.0f);
    samples[0] = probability;
    samples[1] = failing ? 5.0f : 0.0f;
    samples[N - 1] = tag;
    return samples;
}

// The tags of the frames in a returned run of samples.
std::vector<float> tags(std::span<const float> samples) {
    EXPECT_EQ(samples.size() % N, 0u);
    std::vector<float> found;
    for (std::size_t i = N - 1; i < samples.size(); i += N) {
        found.push_back(samples[i]);
    }
    return found;
}

// What the gate logged in this test.
std::vector<std::string> warnings() {
    return testing_support::LogCapture::installed().lines();
}

class VadTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing_support::use_real_runtime();
        testing_support::LogCapture::installed().clear();
    }

    static Vad load(const std::string& name) {
        Result<Vad> vad = load_vad(vad_models / name);
        EXPECT_TRUE(vad) << vad.error().message();
        if (!vad) {
            throw std::runtime_error("gate did not load");
        }
        return std::move(*vad);
    }

    static constexpr float speech = 0.9f;
    static constexpr float silence = 0.1f;
};

TEST_F(VadTest, FramesOfAnotherLengthPassUnchangedAndLeaveTheGateAlone) {
    Vad vad = load("echo.onnx");
    for (std::size_t size : {0u, 479u, 481u}) {
        std::vector<float> odd(size, speech);
        std::optional<std::span<const float>> kept = vad.process_frame(odd);
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->data(), odd.data());
        EXPECT_EQ(kept->size(), size);
    }
    // The odd frames neither counted toward an onset nor entered the pre-roll.
    const std::vector<float> first = frame(speech, 1);
    const std::vector<float> second = frame(speech, 2);
    EXPECT_FALSE(vad.process_frame(first));
    std::optional<std::span<const float>> onset = vad.process_frame(second);
    ASSERT_TRUE(onset);
    ASSERT_EQ(onset->size(), 2 * N);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), onset->begin()));
    EXPECT_TRUE(std::equal(second.begin(), second.end(), onset->begin() + N));
}

TEST_F(VadTest, AnOnsetHandsBackTheLatestSixteenFrames) {
    Vad vad = load("echo.onnx");
    for (int i = 0; i < 20; ++i) {
        EXPECT_FALSE(vad.process_frame(frame(silence, float(i))));
    }
    EXPECT_FALSE(vad.process_frame(frame(speech, 20)));
    std::optional<std::span<const float>> onset = vad.process_frame(frame(speech, 21));
    ASSERT_TRUE(onset);
    std::vector<float> expected;
    for (int i = 6; i <= 21; ++i) {
        expected.push_back(float(i));
    }
    EXPECT_EQ(tags(*onset), expected);
}

TEST_F(VadTest, OnlyProbabilitiesAboveOneHalfAreSpeech) {
    struct Case {
        float probability;
        bool speech;
    };
    const Case cases[] = {
        {0.5f, false},  {std::nextafter(0.5f, 1.0f), true}, {std::nanf(""), false}, {1.0f, true},
        {-1.0f, false},
    };
    for (const Case& c : cases) {
        Vad vad = load("echo.onnx");
        EXPECT_FALSE(vad.process_frame(frame(c.probability, 0)));
        EXPECT_EQ(bool(vad.process_frame(frame(c.probability, 1))), c.speech) << c.probability;
    }
}

TEST_F(VadTest, AlternatingVerdictsNeverBeginARun) {
    Vad vad = load("echo.onnx");
    for (int i = 0; i < 20; ++i) {
        EXPECT_FALSE(vad.process_frame(frame(i % 2 == 0 ? speech : silence, float(i))));
    }
}

TEST_F(VadTest, HangoverPassesFifteenSilenceFramesAndSpeechRenewsIt) {
    Vad vad = load("echo.onnx");
    vad.process_frame(frame(speech, 0));
    ASSERT_TRUE(vad.process_frame(frame(speech, 1)));
    // Ten silence frames, one speech frame, then the full hangover again.
    for (int i = 0; i < 10; ++i) {
        const std::vector<float> quiet = frame(silence, float(100 + i));
        std::optional<std::span<const float>> kept = vad.process_frame(quiet);
        ASSERT_TRUE(kept) << i;
        EXPECT_EQ(kept->data(), quiet.data());
    }
    ASSERT_TRUE(vad.process_frame(frame(speech, 2)));
    for (int i = 0; i < 15; ++i) {
        ASSERT_TRUE(vad.process_frame(frame(silence, float(200 + i)))) << i;
    }
    EXPECT_FALSE(vad.process_frame(frame(silence, 300)));  // the 16th ends the run
    EXPECT_FALSE(vad.process_frame(frame(silence, 301)));
}

TEST_F(VadTest, ARunRightAfterTheLastOneRepeatsItsPreRoll) {
    Vad vad = load("echo.onnx");
    vad.process_frame(frame(speech, 0));
    vad.process_frame(frame(speech, 1));
    for (int i = 0; i < 15; ++i) {
        vad.process_frame(frame(silence, float(100 + i)));
    }
    EXPECT_FALSE(vad.process_frame(frame(silence, 200)));
    EXPECT_FALSE(vad.process_frame(frame(speech, 300)));
    std::optional<std::span<const float>> onset = vad.process_frame(frame(speech, 301));
    ASSERT_TRUE(onset);
    std::vector<float> expected;
    for (int i = 102; i < 115; ++i) {
        expected.push_back(float(i));  // the last 13 hangover frames, returned before
    }
    expected.insert(expected.end(), {200.0f, 300.0f, 301.0f});
    EXPECT_EQ(tags(*onset), expected);
}

TEST_F(VadTest, AFailedRunIsSilenceWithOneWarning) {
    Vad vad = load("echo.onnx");
    // Outside a run it breaks the onset.
    EXPECT_FALSE(vad.process_frame(frame(speech, 0)));
    EXPECT_FALSE(vad.process_frame(frame(speech, 1, true)));
    EXPECT_FALSE(vad.process_frame(frame(speech, 2)));
    std::optional<std::span<const float>> onset = vad.process_frame(frame(speech, 3));
    ASSERT_TRUE(onset);
    EXPECT_EQ(tags(*onset), (std::vector<float>{0, 1, 2, 3}));  // the pre-roll kept it
    // Inside a run it uses up one hangover frame.
    ASSERT_TRUE(vad.process_frame(frame(speech, 4, true)));
    for (int i = 0; i < 14; ++i) {
        ASSERT_TRUE(vad.process_frame(frame(silence, float(10 + i)))) << i;
    }
    EXPECT_FALSE(vad.process_frame(frame(silence, 30)));

    ASSERT_EQ(warnings().size(), 2u);
    for (const std::string& line : warnings()) {
        EXPECT_NE(line.find("[olix_lib::audio][WARN] VAD error: "), std::string::npos) << line;
    }
}

TEST_F(VadTest, RecurrentStateCarriesOnlyWhenItHasTheRightSize) {
    // Every variant answers input[0] + h[0] + c[0]; counting states make the
    // second frame of zeros speech once the state has been carried over.
    struct Case {
        const char* model;
        bool carried;
    };
    const Case cases[] = {
        {"echo.onnx", false},     {"h_count.onnx", true},
        {"c_count.onnx", true},   {"short_hn.onnx", false},  // 127 values: h stays zeros
        {"short_cn.onnx", false},                            // 129 values: c stays zeros
    };
    for (const Case& c : cases) {
        Vad vad = load(c.model);
        EXPECT_FALSE(vad.process_frame(frame(0.0f, 0))) << c.model;
        EXPECT_FALSE(vad.process_frame(frame(0.0f, 1))) << c.model;  // first speech frame
        EXPECT_EQ(bool(vad.process_frame(frame(0.0f, 2))), c.carried) << c.model;
    }
    EXPECT_TRUE(warnings().empty());
}

TEST_F(VadTest, AResetGateStartsLikeANewOne) {
    // h_count's state grows by one a frame, and a grown state reads as speech.
    Vad vad = load("h_count.onnx");
    EXPECT_FALSE(vad.process_frame(frame(0.0f, 0)));
    EXPECT_FALSE(vad.process_frame(frame(0.0f, 1)));
    ASSERT_TRUE(vad.process_frame(frame(0.0f, 2)));  // in a run from here on

    vad.reset();
    EXPECT_FALSE(vad.process_frame(frame(0.0f, 10))) << "state back to zero, not in a run";
    EXPECT_FALSE(vad.process_frame(frame(0.0f, 11)));
    std::optional<std::span<const float>> onset = vad.process_frame(frame(0.0f, 12));
    ASSERT_TRUE(onset);
    EXPECT_EQ(tags(*onset), (std::vector<float>{10, 11, 12})) << "the pre-roll was emptied";
}

TEST_F(VadTest, TheRealGateRunsOnItsCallersThreadAlone) {
    ASSERT_TRUE(load_vad(testing_support::silero_model));  // the runtime's own start-up
    const std::size_t before = testing_support::thread_count();
    Result<Vad> loaded = load_vad(testing_support::silero_model);
    ASSERT_TRUE(loaded) << loaded.error().message();
    const std::vector<float> quiet(N, 0.0f);
    for (int i = 0; i < 3; ++i) {
        loaded->process_frame(quiet);
    }
    // A pool of its own would wake every core for each 30 ms frame.
    EXPECT_EQ(testing_support::thread_count(), before);
}

TEST_F(VadTest, AModelThatCannotBeOpenedNamesTheGate) {
    const fs::path missing = vad_models / "absent.onnx";
    Result<Vad> vad = load_vad(missing);
    ASSERT_FALSE(vad);
    EXPECT_EQ(vad.error().message(),
              "VAD model: File at `" + missing.string() + "` does not exist");
}

// Frames of 16 kHz mono speech made with espeak-ng and sox.
std::vector<float> spoken_samples(const fs::path& dir) {
    const fs::path wav = dir / "speech.wav";
    const fs::path raw = dir / "speech.raw";
    const std::string make = "espeak-ng -w '" + wav.string() +
                             "' 'hello there, this is a test of the voice gate' && sox '" +
                             wav.string() + "' -r 16000 -c 1 -e floating-point -b 32 -t raw '" +
                             raw.string() + "'";
    if (std::system(make.c_str()) != 0) {
        return {};
    }
    std::ifstream in(raw, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

TEST_F(VadTest, TheRealModelKeepsSpeechAndDropsSilence) {
    Result<Vad> loaded = load_vad(testing_support::silero_model);
    ASSERT_TRUE(loaded) << loaded.error().message();
    Vad vad = std::move(*loaded);
    const std::vector<float> quiet(N, 0.0f);
    for (int i = 0; i < 30; ++i) {
        EXPECT_FALSE(vad.process_frame(quiet)) << i;
    }
    testing_support::TempHome scratch;
    const std::vector<float> speech_samples = spoken_samples(scratch.path());
    if (speech_samples.empty()) {
        GTEST_SKIP() << "espeak-ng and sox are needed for synthetic speech";
    }
    std::size_t kept = 0;
    for (std::size_t at = 0; at + N <= speech_samples.size(); at += N) {
        if (auto samples = vad.process_frame(std::span(speech_samples).subspan(at, N))) {
            kept += samples->size();
        }
    }
    EXPECT_GT(kept, speech_samples.size() / 4);
    EXPECT_TRUE(warnings().empty());
}

}  // namespace
}  // namespace olix::speech
