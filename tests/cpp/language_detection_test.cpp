#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "translate/detect_language.hpp"
#include "translate/language_codes.hpp"

namespace olix::translate {
namespace {

TEST(LanguageDetection, CodeTableMapsToTwoLettersAndPassesOthersThrough) {
    const std::pair<const char*, const char*> cases[] = {
        {"eng", "en"},  {"fra", "fr"}, {"cmn", "zh"},  {"pes", "fa"},
        {"nob", "no"},  {"ind", "id"}, {"heb", "he"},  {"tgl", "tl"},
        {"epo", "eo"},  {"lat", "la"}, {"zul", "zul"}, {"tuk", "tuk"},
        {"ENG", "ENG"}, {"en", "en"},  {"", ""},       {"engl", "engl"},
    };
    for (const auto& [code, answer] : cases) {
        EXPECT_EQ(two_letter_code(code), answer) << code;
    }
}

TEST(LanguageDetection, NoLanguageIsUnknownWithZeroAndConfidencePassesThrough) {
    const DetectedLanguage none = name_detection(std::nullopt);
    EXPECT_EQ(none.code, "unknown");
    EXPECT_EQ(none.confidence, 0.0);
    const DetectedLanguage english = name_detection(Detection{"eng", 0.125});
    EXPECT_EQ(english.code, "en");
    EXPECT_EQ(english.confidence, 0.125);
    EXPECT_EQ(name_detection(Detection{"sna", 0.01}).code, "sna");
}

TEST(LanguageDetection, RealTextsGetTheirCodes) {
    struct Case {
        const char* text;
        const char* code;
    };
    const Case cases[] = {
        {"Bonjour tout le monde, comment allez-vous aujourd'hui ?", "fr"},
        {"  \n Bonjour tout le monde, comment allez-vous aujourd'hui ?\t\n", "fr"},
        {"Guten Morgen, wie geht es dir heute? Ich hoffe, es geht dir gut.", "de"},
        {"Hoe gaat het met je vandaag, mijn vriend?", "nl"},
        {"שלום לכולם, מה שלומכם היום? אני מקווה שהכל בסדר.", "he"},
        {"你好，世界，今天天气很好，我们一起去公园散步吧", "zh"},
        {"Привет всем, как у вас дела сегодня? Надеюсь, всё хорошо.", "ru"},
        // Known only to the full tables, and answered in three letters.
        {"Sawubona, unjani? Ngiyabonga kakhulu ngosizo lwakho.", "zul"},
        {"Mhoro, makadii? Ndatenda zvikuru nerubatsiro rwenyu.", "sna"},
    };
    for (const Case& test : cases) {
        const DetectedLanguage detected = detect_language(test.text);
        EXPECT_EQ(detected.code, test.code) << test.text;
        EXPECT_GT(detected.confidence, 0.5) << test.text;
        EXPECT_LE(detected.confidence, 1.0) << test.text;
    }
}

TEST(LanguageDetection, TextsWithoutALanguageTheSystemNamesAreUnknown) {
    for (const char* text : {"", "   \n\t", "12345 678", "ok", "\xFF\xFE\xC3",
                             // Irish: the detector knows it, the system does not.
                             "Dia duit, conas atá tú inniu? Tá mé go maith, go raibh maith "
                             "agat."}) {
        const DetectedLanguage detected = detect_language(text);
        EXPECT_EQ(detected.code, "unknown") << text;
        EXPECT_EQ(detected.confidence, 0.0) << text;
    }
}

TEST(LanguageDetection, RunsOnSeveralThreadsAtOnce) {
    const std::pair<const char*, const char*> texts[] = {
        {"Bonjour tout le monde, comment allez-vous aujourd'hui ?", "fr"},
        {"Guten Morgen, wie geht es dir heute? Ich hoffe, es geht dir gut.", "de"},
        {"12345", "unknown"},
        {"Hoe gaat het met je vandaag, mijn vriend?", "nl"},
    };
    std::vector<int> wrong(std::size(texts), 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < std::size(texts); ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 200; ++round) {
                wrong[t] += detect_language(texts[t].first).code != texts[t].second ? 1 : 0;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong, std::vector<int>(std::size(texts), 0));
}

}  // namespace
}  // namespace olix::translate
