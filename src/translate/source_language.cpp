#include "translate/source_language.hpp"

#include "common/clock.hpp"
#include "common/log.hpp"
#include "translate/detect_language.hpp"

namespace olix::translate {

PoisonMutex<std::optional<std::string>> LAST_LANG;

namespace {

std::string remembered_or_fallback() {
    auto last = LAST_LANG.lock();
    if (last && **last) {
        return ***last;
    }
    return std::string(fallback_language);
}

void remember(const std::string& lang) {
    if (auto last = LAST_LANG.lock()) {
        **last = lang;
    }
}

}  // namespace

SourceLanguage detect_source_language(std::string_view text) {
    const Stopwatch clock;
    DetectedLanguage detected = detect_language(text);
    SourceLanguage source;
    if (detected.code == unknown_language) {
        source.lang = remembered_or_fallback();
    } else {
        remember(detected.code);
        source.lang = std::move(detected.code);
        source.confidence = detected.confidence;
    }
    source.detect_ms = clock.elapsed_ms();
    log::info(log::target_app, "Detected (" + std::to_string(source.detect_ms) + "ms)");
    return source;
}

}  // namespace olix::translate
