#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>

#include "command_app.hpp"
#include "log_capture.hpp"
#include "test_support.hpp"
#include "translate/source_language.hpp"

namespace olix {
namespace {

using nlohmann::json;

class LanguageCommandTest : public testing::Test {
protected:
    // detect_lang is synchronous: answered before dispatching returns.
    shell::Answer detect(json args) {
        std::optional<shell::Answer> answer = testing_support::dispatched(
            *app_, "detect_lang", std::move(args), std::chrono::milliseconds(0));
        EXPECT_TRUE(answer) << "not answered at once";
        return answer.value_or(shell::Answer{false, "no answer"});
    }

    json detect_text(const std::string& text) {
        const shell::Answer answer = detect({{"text", text}});
        EXPECT_TRUE(answer.ok) << answer.body;
        return json::parse(answer.body);
    }

    testing_support::TempHome home_;
    std::unique_ptr<shell::App> app_ = testing_support::command_app();
};

TEST_F(LanguageCommandTest, TextIsRequired) {
    for (const json& args : {json::object(), json{{"text", nullptr}}}) {
        const shell::Answer answer = detect(args);
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.body,
                  "invalid argument `text` for command `detect_lang`: missing required key");
    }
}

// One sequence, because the remembered language lives as long as the process.
TEST_F(LanguageCommandTest, UndetectedTextTakesTheRememberedLanguageOrEnglish) {
    testing_support::LogCapture& captured = testing_support::LogCapture::installed();

    const std::string french = "Bonjour tout le monde, comment allez-vous aujourd'hui ?";
    const std::string german = "Guten Morgen, wie geht es dir heute? Ich hoffe, es geht dir gut.";

    json answer = detect_text("12345");
    EXPECT_EQ(answer["lang"], "en");
    EXPECT_EQ(answer["confidence"], 0.0);
    EXPECT_TRUE(answer["detect_ms"].is_number_unsigned());
    // Fields in the record's order, nothing around the object.
    const shell::Answer empty = detect({{"text", ""}});
    EXPECT_TRUE(std::regex_match(
        empty.body, std::regex(R"(\{"lang":"en","confidence":0(\.0)?,"detect_ms":\d+\})")))
        << empty.body;

    answer = detect_text(french);
    EXPECT_EQ(answer["lang"], "fr");
    EXPECT_GT(answer["confidence"].get<double>(), 0.5);

    for (const char* nothing : {"", "  ", "ok"}) {
        answer = detect_text(nothing);
        EXPECT_EQ(answer["lang"], "fr") << nothing;
        EXPECT_EQ(answer["confidence"], 0.0) << nothing;
    }
    EXPECT_EQ(*translate::LAST_LANG.lock().value(), "fr");

    EXPECT_EQ(detect_text(german)["lang"], "de");
    EXPECT_EQ(detect_text("")["lang"], "de");

    // A holder that failed poisons the memory: it reads as empty and is not
    // written any more, and the command still answers.
    try {
        auto guard = translate::LAST_LANG.lock().value();
        throw std::runtime_error("failed while holding the language");
    } catch (const std::runtime_error&) {
    }
    ASSERT_TRUE(translate::LAST_LANG.is_poisoned());
    EXPECT_EQ(detect_text("")["lang"], "en");
    EXPECT_EQ(detect_text(french)["lang"], "fr");
    EXPECT_EQ(detect_text("")["lang"], "en");

    const std::vector<std::string> lines = captured.lines();
    const std::regex detected(R"(\[olix_lib\]\[INFO\] Detected \(\d+ms\)$)");
    ASSERT_EQ(lines.size(), 11U);
    for (const std::string& line : lines) {
        EXPECT_TRUE(std::regex_search(line, detected)) << line;
    }
}

}  // namespace
}  // namespace olix
