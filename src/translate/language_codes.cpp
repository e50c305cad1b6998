#include "translate/language_codes.hpp"

#include <array>
#include <utility>

namespace olix::translate {

namespace {

// "cmn", "pes" and "nob" map to the code of their macrolanguage.
constexpr auto code_table = std::to_array<std::pair<std::string_view, std::string_view>>({
    {"eng", "en"}, {"fra", "fr"}, {"ces", "cs"}, {"deu", "de"}, {"spa", "es"}, {"ita", "it"},
    {"por", "pt"}, {"nld", "nl"}, {"pol", "pl"}, {"rus", "ru"}, {"ukr", "uk"}, {"cmn", "zh"},
    {"jpn", "ja"}, {"kor", "ko"}, {"ara", "ar"}, {"hin", "hi"}, {"ben", "bn"}, {"tur", "tr"},
    {"vie", "vi"}, {"tha", "th"}, {"swe", "sv"}, {"dan", "da"}, {"fin", "fi"}, {"nob", "no"},
    {"ell", "el"}, {"heb", "he"}, {"hun", "hu"}, {"ron", "ro"}, {"bul", "bg"}, {"hrv", "hr"},
    {"slk", "sk"}, {"slv", "sl"}, {"srp", "sr"}, {"lit", "lt"}, {"lav", "lv"}, {"est", "et"},
    {"cat", "ca"}, {"ind", "id"}, {"tgl", "tl"}, {"afr", "af"}, {"pes", "fa"}, {"urd", "ur"},
    {"tam", "ta"}, {"mal", "ml"}, {"kan", "kn"}, {"guj", "gu"}, {"mar", "mr"}, {"pan", "pa"},
    {"mya", "my"}, {"khm", "km"}, {"kat", "ka"}, {"hye", "hy"}, {"nep", "ne"}, {"sin", "si"},
    {"amh", "am"}, {"aze", "az"}, {"uzb", "uz"}, {"bel", "be"}, {"mkd", "mk"}, {"tel", "te"},
    {"ori", "or"}, {"jav", "jv"}, {"yid", "yi"}, {"epo", "eo"}, {"lat", "la"},
});
static_assert(code_table.size() == 65);

}  // namespace

std::string_view two_letter_code(std::string_view detector_code) {
    for (const auto& [three, two] : code_table) {
        if (three == detector_code) {
            return two;
        }
    }
    return detector_code;
}

}  // namespace olix::translate
