#pragma once
// The language of a text as the rest of the system names it: a two-letter
// code where there is one, else the detector's three-letter code, or
// "unknown" with confidence 0 when the detector names no language.

#include <optional>
#include <string>
#include <string_view>

#include "translate/detector.hpp"

namespace olix::translate {

inline constexpr std::string_view unknown_language = "unknown";

struct DetectedLanguage {
    std::string code;
    double confidence = 0.0;
};

// The text goes to the detector exactly as given. Never fails.
DetectedLanguage detect_language(std::string_view text);

// The detector's answer in the system's codes.
DetectedLanguage name_detection(const std::optional<Detection>& detection);

}  // namespace olix::translate
