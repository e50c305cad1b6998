#include "packaged_detector.hpp"

// The library's header uses FILE without including its declaration.
#include <cstdio>
//
#include <cld2/public/compact_lang_det.h>
#include <cld2/public/encodings.h>

#include <array>
#include <climits>
#include <utility>

#include "translate/detect_language.hpp"
#include "translate/language_codes.hpp"

namespace olix::bench {

namespace {

// The library's languages that are among the detector's, with their ISO
// 639-3 codes; any other counts as none.
constexpr auto known_languages = std::to_array<std::pair<CLD2::Language, std::string_view>>({
    {CLD2::ENGLISH, "eng"},    {CLD2::FRENCH, "fra"},     {CLD2::CZECH, "ces"},
    {CLD2::GERMAN, "deu"},     {CLD2::SPANISH, "spa"},    {CLD2::ITALIAN, "ita"},
    {CLD2::PORTUGUESE, "por"}, {CLD2::DUTCH, "nld"},      {CLD2::POLISH, "pol"},
    {CLD2::RUSSIAN, "rus"},    {CLD2::UKRAINIAN, "ukr"},  {CLD2::CHINESE, "cmn"},
    {CLD2::CHINESE_T, "cmn"},  {CLD2::JAPANESE, "jpn"},   {CLD2::KOREAN, "kor"},
    {CLD2::ARABIC, "ara"},     {CLD2::HINDI, "hin"},      {CLD2::BENGALI, "ben"},
    {CLD2::TURKISH, "tur"},    {CLD2::VIETNAMESE, "vie"}, {CLD2::THAI, "tha"},
    {CLD2::SWEDISH, "swe"},    {CLD2::DANISH, "dan"},     {CLD2::FINNISH, "fin"},
    {CLD2::NORWEGIAN, "nob"},  {CLD2::GREEK, "ell"},      {CLD2::HEBREW, "heb"},
    {CLD2::HUNGARIAN, "hun"},  {CLD2::ROMANIAN, "ron"},   {CLD2::BULGARIAN, "bul"},
    {CLD2::CROATIAN, "hrv"},   {CLD2::SLOVAK, "slk"},     {CLD2::SLOVENIAN, "slv"},
    {CLD2::SERBIAN, "srp"},    {CLD2::LITHUANIAN, "lit"}, {CLD2::LATVIAN, "lav"},
    {CLD2::ESTONIAN, "est"},   {CLD2::CATALAN, "cat"},    {CLD2::INDONESIAN, "ind"},
    {CLD2::TAGALOG, "tgl"},    {CLD2::AFRIKAANS, "afr"},  {CLD2::PERSIAN, "pes"},
    {CLD2::URDU, "urd"},       {CLD2::TAMIL, "tam"},      {CLD2::MALAYALAM, "mal"},
    {CLD2::KANNADA, "kan"},    {CLD2::GUJARATI, "guj"},   {CLD2::MARATHI, "mar"},
    {CLD2::PUNJABI, "pan"},    {CLD2::BURMESE, "mya"},    {CLD2::KHMER, "khm"},
    {CLD2::GEORGIAN, "kat"},   {CLD2::ARMENIAN, "hye"},   {CLD2::NEPALI, "nep"},
    {CLD2::SINHALESE, "sin"},  {CLD2::AMHARIC, "amh"},    {CLD2::AZERBAIJANI, "aze"},
    {CLD2::UZBEK, "uzb"},      {CLD2::BELARUSIAN, "bel"}, {CLD2::MACEDONIAN, "mkd"},
    {CLD2::TELUGU, "tel"},     {CLD2::ORIYA, "ori"},      {CLD2::JAVANESE, "jav"},
    {CLD2::YIDDISH, "yid"},    {CLD2::ESPERANTO, "epo"},  {CLD2::LATIN, "lat"},
    {CLD2::TURKMEN, "tuk"},    {CLD2::AKAN, "aka"},       {CLD2::ZULU, "zul"},
    {CLD2::SHONA, "sna"},
});

}  // namespace

std::string packaged_detect(std::string_view text) {
    const CLD2::CLDHints no_hints{nullptr, nullptr, CLD2::UNKNOWN_ENCODING, CLD2::UNKNOWN_LANGUAGE};
    CLD2::Language languages[3] = {CLD2::UNKNOWN_LANGUAGE, CLD2::UNKNOWN_LANGUAGE,
                                   CLD2::UNKNOWN_LANGUAGE};
    int percents[3] = {0, 0, 0};
    double scores[3] = {0.0, 0.0, 0.0};
    int text_bytes = 0;
    bool reliable = false;
    int valid_prefix = 0;
    const int length =
        text.size() > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(text.size());
    const CLD2::Language language = CLD2::ExtDetectLanguageSummaryCheckUTF8(
        text.data(), length, true, &no_hints, 0, languages, percents, scores, nullptr, &text_bytes,
        &reliable, &valid_prefix);
    for (const auto& [known, code] : known_languages) {
        if (known == language) {
            return std::string(olix::translate::two_letter_code(code));
        }
    }
    return std::string(olix::translate::unknown_language);
}

}  // namespace olix::bench
