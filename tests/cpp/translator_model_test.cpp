// The translator on the real runtime, with small generated models that turn
// source words into known output words: loading, the whole greedy decoding
// path, and the decoder's ways to end or fail.

#include <gtest/gtest.h>

#include <fstream>
#include <thread>
#include <vector>

#include "inference_support.hpp"
#include "log_capture.hpp"
#include "translate/translation.hpp"
#include "translate/translator.hpp"
#include "translate/translator_cells.hpp"
#include "translator_fixture.hpp"

namespace olix::translate {
namespace {

namespace fs = std::filesystem;

const fs::path generated = OLIX_TRANSLATOR_MODELS;

using testing_support::write_whole;

// A models directory whose "m2m100" folder holds one generated pair.
fs::path models_dir(const fs::path& root, const std::string& variant) {
    const fs::path models = root / ("models-" + variant);
    testing_support::write_translator_files(generated / variant, models / "m2m100", true);
    return models;
}

// Nothing may be fetched: every download would fail at once.
TranslatorSource closed_source() {
    TranslatorSource source;
    source.hub_url = "https://127.0.0.1:9/";
    return source;
}

class TranslatorModelTest : public testing::Test {
protected:
    TranslatorModelTest() {
        testing_support::use_real_runtime();
        testing_support::LogCapture::installed();
    }

    Result<std::string> translate_with(const std::string& variant, std::string_view text,
                                       std::string_view source = "en",
                                       std::string_view target = "fr") {
        auto translator = load_translator(models_dir(home_.path(), variant), closed_source());
        if (!translator) {
            return std::unexpected(std::move(translator.error()));
        }
        return run_translation(*translator, text, source, target);
    }

    testing_support::TempHome home_;
};

// One sequence on the process-wide translator, which loads once per process.
TEST_F(TranslatorModelTest, TranslatesThroughTheWholeGreedyPathAfterOneLoad) {
    record_translator_dir(models_dir(home_.path(), "good"), closed_source());

    std::vector<std::string> answers(4);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < answers.size(); ++i) {
        threads.emplace_back([&, i] {
            auto answer = translate("hello world", "en", "fr");
            answers[i] = answer ? *answer : "failed: " + answer.error().message();
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (const auto& answer : answers) {
        EXPECT_EQ(answer, "bonjour monde");
    }
    {
        const std::vector<std::string> lines = testing_support::LogCapture::installed().lines();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& line) {
                                    return line.ends_with(
                                        "[olix_lib::translate][INFO] M2M100 "
                                        "loaded");
                                }),
                  1);
    }

    struct Case {
        std::string text, source, target, answer;
    };
    const std::vector<Case> cases{
        {"  good morning\thello ", "en", "de", "bon matin bonjour"},
        // Pieces without an id become "<unk>", which the answer leaves out.
        {"hello zzz world", "en", "fr", "bonjour monde"},
        {"zzz", "en", "fr", ""},
        {"hello", "xx", "yy", "error: Unknown language token: __xx__"},
        {"hello", "en", "yy", "error: Unknown language token: __yy__"},
        {"hello", "en", "EN", "error: Unknown language token: __EN__"},
        // The lock is free again after each error.
        {"world", "en", "fr", "monde"},
    };
    for (const auto& c : cases) {
        auto answer = translate(c.text, c.source, c.target);
        EXPECT_EQ(answer ? *answer : "error: " + answer.error().message(), c.answer) << c.text;
    }
}

TEST_F(TranslatorModelTest, DecodingEndsOnItsLimitOrAnEmptyLane) {
    auto looped = translate_with("loop", "hello");
    ASSERT_TRUE(looped) << looped.error().message();
    std::string expected = "la";
    for (std::size_t i = 1; i < max_decoder_steps; ++i) {
        expected += " la";
    }
    EXPECT_EQ(*looped, expected);

    auto empty = translate_with("empty_vocab", "hello");
    ASSERT_TRUE(empty) << empty.error().message();
    EXPECT_EQ(*empty, "");
}

TEST_F(TranslatorModelTest, MissingOutputsAndUnusableModelsFail) {
    auto no_logits = translate_with("no_logits", "hello");
    ASSERT_FALSE(no_logits);
    EXPECT_EQ(no_logits.error().message(), "no logits");

    auto no_encoder_output = translate_with("no_encoder_output", "hello");
    ASSERT_FALSE(no_encoder_output);
    EXPECT_EQ(no_encoder_output.error().message(), "no encoder output");

    const fs::path broken = models_dir(home_.path(), "good");
    write_whole(broken / "m2m100" / "encoder.onnx", "not a model");
    auto encoder = load_translator(broken, closed_source());
    ASSERT_FALSE(encoder);
    EXPECT_EQ(encoder.error().chain().front(), "encoder");
    EXPECT_GT(encoder.error().chain().size(), 1U);

    write_whole(broken / "m2m100" / "config.json", "{");
    auto config = load_translator(broken, closed_source());
    ASSERT_FALSE(config);
    EXPECT_EQ(config.error().chain().size(), 1U) << config.error().message();

    write_whole(broken / "m2m100" / "config.json", "{}");
    write_whole(broken / "m2m100" / "tokenizer.json", "[");
    auto tokens = load_translator(broken, closed_source());
    ASSERT_FALSE(tokens);
    EXPECT_EQ(tokens.error().chain().front(), "parsing tokenizer.json");
}

}  // namespace
}  // namespace olix::translate
