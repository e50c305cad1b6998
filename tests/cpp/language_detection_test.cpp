#include <gtest/gtest.h>

#include <string>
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
        // The code table has no row for these: answered in three letters.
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

// Languages that share a script with a close relative, in sentences no
// training text holds; Serbian and Uzbek in both their scripts.
TEST(LanguageDetection, CloseRelativesAreToldApart) {
    const std::pair<const char*, const char*> cases[] = {
        {"balík nie je možné nakonfigurovať, pretože nie je pripravený", "sk"},
        {"Balíček nelze nastavit, protože není připraven k instalaci.", "cs"},
        {"Die lêer kon nie gestoor word nie omdat die skyf vol is.", "af"},
        {"Het bestand kon niet worden opgeslagen omdat de schijf vol is.", "nl"},
        {"No s'ha pogut desar el fitxer perquè el disc és ple.", "ca"},
        {"No se pudo guardar el archivo porque el disco está lleno.", "es"},
        {"Файлът не може да бъде запазен, защото дискът е пълен.", "bg"},
        {"Не удалось сохранить файл, потому что диск заполнен.", "ru"},
        {"Датотеката не може да се зачува бидејќи дискот е полн.", "mk"},
        {"Датотека не може да се сачува јер је диск пун, обришите неке старе поруке.", "sr"},
        {"Datoteka ne može da se sačuva jer je disk pun, obrišite neke stare poruke.", "sr"},
        {"Datoteku nije moguće spremiti jer je disk pun. Želite li izbrisati stare poruke?", "hr"},
        {"Filen kunne ikke lagres fordi disken er full. Vil du slette gamle meldinger?", "no"},
        {"Filen kunne ikke gemmes, fordi disken er fuld. Vil du slette gamle beskeder?", "da"},
        {"डिस्क भरिएकोले फाइल सुरक्षित गर्न सकिएन। के तपाईं पुराना सन्देशहरू मेटाउन चाहनुहुन्छ?", "ne"},
        {"डिस्क भर जाने के कारण फ़ाइल सहेजी नहीं जा सकी। क्या आप पुराने संदेश हटाना चाहते हैं?", "hi"},
        {"Disk to'lib qolgani uchun faylni saqlab bo'lmadi. Eski xabarlarni o'chirasizmi?", "uz"},
        {"Диск тўлиб қолгани учун файлни сақлаб бўлмади. Эски хабарларни ўчирасизми?", "uz"},
    };
    for (const auto& [text, code] : cases) {
        const DetectedLanguage detected = detect_language(text);
        EXPECT_EQ(detected.code, code) << text;
    }
}

// Interface texts as a clipboard or a program shows them: a few words.
TEST(LanguageDetection, ShortTextsGetTheirCodes) {
    const std::pair<const char*, const char*> cases[] = {
        {"Datei speichern", "de"},  {"Enregistrer sous", "fr"}, {"Salva con nome", "it"},
        {"Сохранить как", "ru"},    {"Зберегти як", "uk"},      {"Запази като", "bg"},
        {"Zapisz jako", "pl"},      {"Uložit jako", "cs"},      {"Opslaan als", "nl"},
        {"Tallenna nimellä", "fi"}, {"Mentés másként", "hu"},   {"Salvează ca", "ro"},
        {"Išsaugoti kaip", "lt"},   {"Saglabāt kā", "lv"},      {"Simpan sebagai", "id"},
        {"Dosyayı aç", "tr"},       {"Lưu thành tệp", "vi"},    {"Print the version", "en"},
        {"名前を付けて保存", "ja"}, {"另存为", "zh"},           {"다른 이름으로 저장", "ko"},
        {"حفظ باسم", "ar"},         {"ذخیره به عنوان", "fa"},   {"שמור בשם", "he"},
        {"Αποθήκευση ως", "el"},    {"บันทึกเป็น", "th"},          {"फ़ाइल सहेजें", "hi"},
        {"ফাইল সংরক্ষণ", "bn"},
    };
    for (const auto& [text, code] : cases) {
        const DetectedLanguage detected = detect_language(text);
        EXPECT_EQ(detected.code, code) << text;
        EXPECT_GT(detected.confidence, 0.0) << text;
        EXPECT_LE(detected.confidence, 1.0) << text;
    }
}

// Words shared by many languages, letters of no language and a language the
// detector does not know: named, but with a confidence that says so.
TEST(LanguageDetection, DoubtfulTextsGetALowConfidence) {
    for (const char* text : {"Internet", "Radio Taxi Hotel", "xkcd qwrtz vbnm",
                             "Dia duit, conas atá tú inniu? Tá mé go maith, go raibh maith "
                             "agat."}) {
        const DetectedLanguage detected = detect_language(text);
        EXPECT_NE(detected.code, "unknown") << text;
        EXPECT_LT(detected.confidence, 0.6) << text << " as " << detected.code;
    }
    for (const char* text : {"Datei speichern", "Guten Morgen, wie geht es dir heute?",
                             "Print the version number and exit"}) {
        EXPECT_GT(detect_language(text).confidence, 0.9) << text;
    }
}

// No letters, too few to tell a language by, or not UTF-8; links, options,
// placeholders and tags are no words.
TEST(LanguageDetection, TextsWithoutEnoughLettersAreUnknown) {
    for (const char* text :
         {"", "   \n\t", "12345 678", "ok", "Ja!", "\xFF\xFE\xC3", "Datei \xC3(",
          "http://example.org/index.html", "--help -v", "%s: %d (%1$s)", "<b></b> {0} &amp;"}) {
        const DetectedLanguage detected = detect_language(text);
        EXPECT_EQ(detected.code, "unknown") << text;
        EXPECT_EQ(detected.confidence, 0.0) << text;
    }
    EXPECT_EQ(detect_language("是").code, "zh");
    // One letter of a script that only one language is written in names it;
    // one of a shared script does not.
    EXPECT_EQ(detect_language("ព").code, "km");
    EXPECT_EQ(detect_language("ก.").code, "th");
    EXPECT_EQ(detect_language("я").code, "unknown");
}

TEST(LanguageDetection, PlaceholdersMarkupAndMnemonicsDoNotChangeTheAnswer) {
    const std::pair<const char*, const char*> cases[] = {
        {"&Datei öffnen: %1$s <b>{name}</b>", "Datei öffnen:"},
        {"Sa_ve the file %s", "Save the file"},
        {"_Enregistrer sous\u2026 (%d)\n", "Enregistrer sous"},
        {"Run --verbose with https://example.org/a?b=c", "Run with"},
    };
    for (const auto& [marked, plain] : cases) {
        const DetectedLanguage with = detect_language(marked);
        const DetectedLanguage without = detect_language(plain);
        EXPECT_EQ(with.code, without.code) << marked;
        EXPECT_EQ(with.confidence, without.confidence) << marked;
    }
}

// Only the beginning of a long text is looked at; the cut never splits a
// character into bytes that are not UTF-8.
TEST(LanguageDetection, LongTextsAreJudgedByTheirBeginning) {
    std::string german;
    while (german.size() + 6 <= 1023) {
        german += "Datei ";
    }
    german.resize(1023, 'x');
    german += "öffnen ";
    std::string text = german;
    for (int i = 0; i < 20000; ++i) {
        text += "the file is open and ready ";
    }
    const DetectedLanguage detected = detect_language(text);
    EXPECT_EQ(detected.code, "de");
    EXPECT_GT(detected.confidence, 0.5);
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
