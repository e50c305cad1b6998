#pragma once
// The source language of a text as the commands take it: the detected
// language, remembered process-wide; when nothing is detected, the language
// remembered last, or "en" before any, with confidence 0.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/poison_mutex.hpp"

namespace olix::translate {

inline constexpr std::string_view fallback_language = "en";

struct SourceLanguage {
    std::string lang;
    double confidence = 0.0;
    std::uint64_t detect_ms = 0;
};

// The last language the detector named. Written only with a detected
// language; once poisoned it reads as empty and is no longer written.
extern PoisonMutex<std::optional<std::string>> LAST_LANG;

// Detects the text as received, updates or reads LAST_LANG, and logs
// "Detected (Nms)". Never fails.
SourceLanguage detect_source_language(std::string_view text);

}  // namespace olix::translate
