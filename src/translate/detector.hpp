#pragma once
// The text language detector: a whole text in, either no language or one
// language out, named by its three-letter ISO 639-3 code, with a confidence
// between 0 and 1. Safe to call from several threads at once.

#include <optional>
#include <string>
#include <string_view>

namespace olix::translate {

struct Detection {
    std::string code;  // three letters
    double confidence = 0.0;
};

// Nothing for a text without letters, and for bytes that are not UTF-8.
std::optional<Detection> run_detector(std::string_view text);

}  // namespace olix::translate
