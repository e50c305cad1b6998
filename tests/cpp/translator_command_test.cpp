// The translate_text command. No directory is recorded for the translator in
// this binary, so every target that is translated at all fails with "translate
// not initialized", which shows the answer's shape without a model.

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>

#include "command_app.hpp"
#include "log_capture.hpp"
#include "test_support.hpp"

namespace olix {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

class TranslateTextTest : public testing::Test {
protected:
    TranslateTextTest() {
        testing_support::LogCapture::installed();
        app_ = testing_support::command_app();
    }

    shell::Answer call(json args) {
        std::optional<shell::Answer> answer =
            testing_support::dispatched(*app_, "translate_text", std::move(args), 30s);
        EXPECT_TRUE(answer) << "no answer in 30 s";
        return answer.value_or(shell::Answer{false, "no answer"});
    }

    json answer_of(json args) {
        const shell::Answer answer = call(std::move(args));
        EXPECT_TRUE(answer.ok) << answer.body;
        return answer.ok ? json::parse(answer.body) : json();
    }

    testing_support::TempHome home_;
    std::unique_ptr<shell::App> app_;
};

TEST_F(TranslateTextTest, BlankTextIsRefused) {
    for (const char* text : {"", "   ", " \t\r\n\v\f ", "\u00A0", "\u3000\u2028"}) {
        const shell::Answer answer = call({{"text", text}, {"targets", {"fr"}}});
        EXPECT_FALSE(answer.ok) << text;
        EXPECT_EQ(answer.body, "Empty text");
    }
}

TEST_F(TranslateTextTest, EveryTargetButTheSourceGetsAnEntryInOrder) {
    const json answer = answer_of({{"text", "  hello \n"},
                                   {"lang", "en"},
                                   {"confidence", 0.75},
                                   {"samples", 24000},
                                   {"transcribeMs", 42},
                                   {"targets", {"fr", "en", "de", "fr", "EN"}}});
    EXPECT_EQ(answer["lang"], "en");
    EXPECT_EQ(answer["confidence"], 0.75);
    EXPECT_EQ(answer["text"], "  hello \n");
    const std::vector<std::string> expected{"fr", "de", "fr", "EN"};
    ASSERT_EQ(answer["translations"].size(), expected.size());
    ASSERT_EQ(answer["timings"]["translations"].size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const json& entry = answer["translations"][i];
        const json& timing = answer["timings"]["translations"][i];
        EXPECT_EQ(entry["lang"], expected[i]);
        EXPECT_EQ(entry["text"], "Error: translate not initialized");
        EXPECT_EQ(timing["lang"], expected[i]);
        EXPECT_EQ(timing["ms"], entry["ms"]);
    }
    EXPECT_EQ(answer["timings"]["samples"], 24000);
    EXPECT_EQ(answer["timings"]["audio_secs"], 1.5);
    EXPECT_EQ(answer["timings"]["transcribe_ms"], 42);
    EXPECT_EQ(answer["timings"]["detect_ms"], 0);

    const std::vector<std::string> lines = testing_support::LogCapture::installed().lines();
    const auto has = [&lines](std::string_view tail) {
        return std::any_of(lines.begin(), lines.end(),
                           [tail](const std::string& line) { return line.ends_with(tail); });
    };
    EXPECT_TRUE(has("[olix_lib][ERROR] en\u2192de failed: translate not initialized"));
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("[olix_lib][INFO] en\u2192EN (") != std::string::npos &&
               line.ends_with("ms)");
    }));
}

TEST_F(TranslateTextTest, LanguageWithoutConfidenceIsDetected) {
    const json answer = answer_of(
        {{"text", "Bonjour tout le monde, comment allez-vous aujourd'hui ?"}, {"lang", "de"}});
    EXPECT_EQ(answer["lang"], "fr");
    EXPECT_GT(answer["confidence"].get<double>(), 0.0);
    EXPECT_EQ(answer["translations"], json::array());
    EXPECT_EQ(answer["timings"]["translations"], json::array());
    EXPECT_EQ(answer["timings"]["samples"], 0);
    EXPECT_EQ(answer["timings"]["audio_secs"], 0);
}

}  // namespace
}  // namespace olix
