// Transcription: greedy transducer decoding on generated models whose decoder
// emits a known token sequence, its errors, the token choice, the model lock
// and the entry's answers before the model is ready.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <thread>

#include "inference/models_dir.hpp"
#include "inference_support.hpp"
#include "speech/speech_model_access.hpp"
#include "speech/state.hpp"
#include "speech/transcription.hpp"

namespace olix::speech {
namespace {

namespace fs = std::filesystem;

const fs::path speech_models = OLIX_SPEECH_MODELS;
// The generated encoder plays seven frames, one per 160 samples of input.
constexpr std::size_t SAMPLES_PER_FRAME = 160;
const std::string full_text = "hello world a a a a a a a a a a";

std::vector<float> samples_for(std::size_t frames) {
    return std::vector<float>(frames * SAMPLES_PER_FRAME, 0.25f);
}

class Transcription : public ::testing::Test {
protected:
    void SetUp() override { testing_support::use_real_runtime(); }

    static Parakeet load(const std::string& variant) {
        Result<Parakeet> model = load_parakeet(speech_models / variant);
        EXPECT_TRUE(model) << model.error().message();
        if (!model) {
            throw std::runtime_error("model did not load");
        }
        return std::move(*model);
    }
};

TEST_F(Transcription, GreedyDecodingGivesTheKnownText) {
    const Parakeet model = load("good");
    // Each prefix of the plan decodes to its own text: the repeated "hello"
    // on frame 2 is dropped because the previous token survives the blank
    // frame, and the sticky frame stops after ten tokens without a blank.
    struct Case {
        std::size_t frames;
        std::string text;
    };
    const Case cases[] = {
        {0, ""},  // no frames: the decoder never runs
        {1, "hello"},   {3, "hello"},   {4, "hello wor"}, {5, "hello world"},
        {6, full_text}, {7, full_text}, {50, full_text},  // the model reports no more frames than
                                                          // it has
    };
    for (const Case& c : cases) {
        Result<std::string> text = model.transcribe(samples_for(c.frames));
        ASSERT_TRUE(text) << c.frames << ": " << text.error().message();
        EXPECT_EQ(*text, c.text) << c.frames;
    }
}

TEST_F(Transcription, ModelFaultsEndTheCallWithTheirMessage) {
    struct Case {
        std::string variant;
        std::size_t frames;
        std::string message;  // a prefix of the whole message
    };
    const Case cases[] = {
        // The state inputs are checked even when no frame is decoded.
        {"no_states", 0, "missing input_states_1"},
        {"no_states", 7, "missing input_states_1"},
        {"state2_sequence", 7, "no shape: input_states_2"},
        {"no_logits", 7, "no logits"},
        {"no_s1", 7, "no s1"},
        {"flat_s2", 7, "incompatible shape: output_states_2"},
        {"no_features", 7, "no features"},
        {"no_enc_lens", 7, "no enc_lens"},
    };
    for (const Case& c : cases) {
        const Parakeet model = load(c.variant);
        Result<std::string> text = model.transcribe(samples_for(c.frames));
        ASSERT_FALSE(text) << c.variant << " gave " << *text;
        EXPECT_EQ(text.error().chain().size(), 1u) << c.variant;
        EXPECT_TRUE(text.error().message().starts_with(c.message))
            << c.variant << ": " << text.error().message();
    }
}

TEST(ChooseToken, LastHighestWinsAndNaNTakesTheCandidacy) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::vector<float> row;
        std::size_t vocab;
        std::optional<std::size_t> chosen;
    };
    const Case cases[] = {
        {{0.5f, 0.5f}, 10, 1},
        {{1, 3, 3, 2}, 10, 2},
        {{5, nan, 1}, 10, 2},
        {{5, nan}, 10, 1},
        {{7}, 10, 0},
        {{1, 2, 9}, 2, 1},         // values beyond the vocabulary never compete
        {{1, 9}, 5, 1},            // a shorter row competes whole
        {{}, 5, std::nullopt},     // an empty row counts as a blank
        {{1, 2}, 0, std::nullopt}  // as does an empty vocabulary
    };
    for (const Case& c : cases) {
        EXPECT_EQ(choose_token(c.row, c.vocab), c.chosen);
    }
}

TEST_F(Transcription, APoisonedLockRefusesEveryLaterTranscriptionAndStaysFree) {
    ModelLock model(load("good"));
    ASSERT_EQ(transcribe_with(model, samples_for(7)).value(), full_text);
    try {
        ModelLock::Guard held = std::move(*model.lock());
        throw std::runtime_error("failure while holding the model");
    } catch (const std::runtime_error&) {
    }
    std::vector<std::thread> callers;
    std::atomic<int> refused{0};
    for (int i = 0; i < 3; ++i) {
        callers.emplace_back([&] {
            Result<std::string> text = transcribe_with(model, samples_for(7));
            if (!text &&
                text.error().chain() == std::vector<std::string>{"Parakeet lock poisoned"}) {
                ++refused;
            }
        });
    }
    for (std::thread& caller : callers) {
        caller.join();
    }
    EXPECT_EQ(refused.load(), 3);
    // The lock is free again: it can be taken at once.
    EXPECT_TRUE(model.is_poisoned());
}

TEST_F(Transcription, ASecondTranscriptionWaitsForTheLock) {
    ModelLock model(load("good"));
    std::atomic<bool> finished{false};
    std::optional<Result<std::string>> answer;
    std::thread second;
    {
        Result<ModelLock::Guard> first = model.lock();
        ASSERT_TRUE(first);
        second = std::thread([&] {
            answer = transcribe_with(model, samples_for(7));
            finished = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(finished.load());  // it cannot finish while the lock is held
    }
    second.join();
    ASSERT_TRUE(answer && *answer);
    EXPECT_EQ(**answer, full_text);
}

// The entry works on the process-wide cells; ctest runs it in a process of
// its own, so the cells start empty.
TEST_F(Transcription, EntryAnswersDownloadingUntilReadyThenTranscribes) {
    if (INIT_DONE.load() || inference::MODELS_DIR.get() != nullptr || PARAKEET.get() != nullptr) {
        GTEST_SKIP() << "the process-wide cells are already in use";
    }
    for (std::size_t frames : {0u, 7u}) {
        Result<std::string> text = transcribe(samples_for(frames));
        ASSERT_TRUE(text);
        EXPECT_EQ(*text, "Models downloading...");
    }
    EXPECT_EQ(PARAKEET.get(), nullptr);

    INIT_DONE.store(true, std::memory_order_release);
    Result<std::string> early = transcribe(samples_for(7));
    ASSERT_FALSE(early);
    EXPECT_EQ(early.error().message(), "audio::init not called yet");

    // With the directory recorded, the first transcription fills the cell.
    inference::MODELS_DIR.set(speech_models / "good");
    Result<std::string> text = transcribe(samples_for(7));
    ASSERT_TRUE(text) << text.error().message();
    EXPECT_EQ(*text, full_text);
    ASSERT_NE(PARAKEET.get(), nullptr);

    // A model loaded later is dropped: the cell keeps its first one.
    EXPECT_FALSE(store_parakeet(load("no_logits")));
    EXPECT_EQ(transcribe(samples_for(7)).value(), full_text);
}

}  // namespace
}  // namespace olix::speech
