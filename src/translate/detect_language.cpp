#include "translate/detect_language.hpp"

#include "translate/language_codes.hpp"

namespace olix::translate {

DetectedLanguage name_detection(const std::optional<Detection>& detection) {
    if (!detection) {
        return {std::string(unknown_language), 0.0};
    }
    return {std::string(two_letter_code(detection->code)), detection->confidence};
}

DetectedLanguage detect_language(std::string_view text) {
    return name_detection(run_detector(text));
}

}  // namespace olix::translate
