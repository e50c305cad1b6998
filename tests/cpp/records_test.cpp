#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/records.hpp"
#include "common/json_writer.hpp"

namespace olix {
namespace {

TEST(RecordsTest, EachRecordIsWrittenExactly) {
    EXPECT_EQ(to_json(DetectResult{"de", 0.9871, 3}),
              R"({"lang":"de","confidence":0.9871,"detect_ms":3})");
    EXPECT_EQ(to_json(TranscribeResult{"hello world", 48000, 812}),
              R"({"text":"hello world","samples":48000,"transcribe_ms":812})");
    EXPECT_EQ(to_json(SpeechPoll{true, 0.1F}), R"({"speaking":true,"new_seconds":0.1})");
    EXPECT_EQ(to_json(TargetTranslation{"fr", "bonjour", 18}),
              R"({"lang":"fr","text":"bonjour","ms":18})");
    EXPECT_EQ(to_json(TranslationTiming{"fr", 18}), R"({"lang":"fr","ms":18})");

    TranslateResult result{"en",
                           1.0,
                           "hello",
                           {{"fr", "bonjour", 18}, {"de", "Error: no logits", 4}},
                           Timings{24000, 24000 / 16000.0F, 900, 0, {{"fr", 18}, {"de", 4}}}};
    EXPECT_EQ(
        to_json(result),
        R"({"lang":"en","confidence":1,"text":"hello","translations":[)"
        R"({"lang":"fr","text":"bonjour","ms":18},{"lang":"de","text":"Error: no logits","ms":4}],)"
        R"("timings":{"samples":24000,"audio_secs":1.5,"transcribe_ms":900,"detect_ms":0,)"
        R"("translations":[{"lang":"fr","ms":18},{"lang":"de","ms":4}]}})");

    TranslateResult unchanged{"en", 0.0, "hi", {}, Timings{}};
    EXPECT_EQ(to_json(unchanged),
              R"({"lang":"en","confidence":0,"text":"hi","translations":[],"timings":{"samples":0,)"
              R"("audio_secs":0,"transcribe_ms":0,"detect_ms":0,"translations":[]}})");
}

TEST(RecordsTest, FloatsUseTheDigitsOfTheirOwnWidth) {
    const std::pair<float, const char*> singles[] = {
        {0.1F, "0.1"},
        {1.5F, "1.5"},
        {0.0F, "0"},
        {1.0F / 3.0F, "0.33333334"},
        {16000.0F, "16000"},
        {std::numeric_limits<float>::infinity(), "null"},
        {std::nanf(""), "null"},
    };
    for (const auto& [value, text] : singles) {
        EXPECT_EQ(JsonWriter().f32(value).text(), text) << value;
    }
    const std::pair<double, const char*> doubles[] = {
        {0.1, "0.1"},
        {1.0 / 3.0, "0.3333333333333333"},
        {-2.5, "-2.5"},
        {std::nan(""), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& [value, text] : doubles) {
        EXPECT_EQ(JsonWriter().f64(value).text(), text) << value;
    }
    EXPECT_EQ(to_json(DetectResult{"en", std::nan(""), 2}),
              R"({"lang":"en","confidence":null,"detect_ms":2})");
}

TEST(RecordsTest, TextEscapes) {
    const std::pair<std::string, std::string> cases[] = {
        {"say \"hi\"", R"("say \"hi\"")"},
        {"C:\\path", R"("C:\\path")"},
        {"a\nb\tc\rd\be\ff", R"("a\nb\tc\rd\be\ff")"},
        {std::string("\x01\x1f\0", 3), R"("\u0001\u001f\u0000")"},
        {"\x7f", "\"\x7f\""},
        {"Grüße, 日本", "\"Grüße, 日本\""},
        {"</script>", R"("</script>")"},
    };
    for (const auto& [text, json] : cases) {
        EXPECT_EQ(JsonWriter().string(text).text(), json);
    }
}

}  // namespace
}  // namespace olix
