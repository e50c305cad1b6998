// Translation of a text into a list of target languages, for the page. The
// detection and every translation run on the blocking pool, which answers the
// call itself: a translation may load the model first and waits for the
// translator's lock, and no worker waits with it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/commands.hpp"
#include "app/records.hpp"
#include "common/clock.hpp"
#include "common/log.hpp"
#include "common/text.hpp"
#include "common/try.hpp"
#include "translate/source_language.hpp"
#include "translate/translator_cells.hpp"

namespace olix::commands {

namespace {

constexpr float samples_per_second = 16000.0F;

struct TranslateArgs {
    std::string text;
    std::optional<std::string> lang;
    std::optional<double> confidence;
    std::uint64_t samples = 0;
    std::uint64_t transcribe_ms = 0;
    std::vector<std::string> targets;
};

std::vector<std::string> filter_out_language(std::vector<std::string> codes,
                                             std::string_view code) {
    std::erase_if(codes, [code](const std::string& element) { return element == code; });
    return codes;
}

TranslateResult detect_and_translate(const TranslateArgs& args) {
    TranslateResult result;
    if (args.lang && args.confidence) {
        result.lang = *args.lang;
        result.confidence = *args.confidence;
    } else {
        translate::SourceLanguage source = translate::detect_source_language(args.text);
        result.lang = std::move(source.lang);
        result.confidence = source.confidence;
        result.timings.detect_ms = source.detect_ms;
    }
    result.text = args.text;
    result.timings.samples = args.samples;
    result.timings.audio_secs = static_cast<float>(args.samples) / samples_per_second;
    result.timings.transcribe_ms = args.transcribe_ms;

    for (std::string& target : filter_out_language(args.targets, result.lang)) {
        const Stopwatch clock;
        auto translated = translate::translate(args.text, result.lang, target);
        const std::uint64_t ms = clock.elapsed_ms();
        const std::string label = result.lang + "\u2192" + target;
        log::info(log::target_lib, label + " (" + std::to_string(ms) + "ms)");
        std::string text;
        if (translated) {
            text = std::move(*translated);
        } else {
            const std::string error = translated.error().message();
            log::error(log::target_lib, label + " failed: " + error);
            text = "Error: " + error;
        }
        result.timings.translations.push_back(TranslationTiming{target, ms});
        result.translations.push_back(TargetTranslation{std::move(target), std::move(text), ms});
    }
    return result;
}

TranslateResult translate_text_blocking(TranslateArgs args) {
    return detect_and_translate(args);
}

template <class Value>
Result<> take(const shell::Args& args, std::string_view key, std::optional<Value>& into) {
    OLIX_TRY_AS(std::optional<Value> value, args.optional<Value>(key));
    into = std::move(value);
    return {};
}

Result<TranslateArgs> take_args(const shell::Args& args) {
    OLIX_TRY_AS(std::string text, args.required<std::string>("text"));
    TranslateArgs taken;
    taken.text = std::move(text);
    std::optional<std::uint64_t> samples;
    std::optional<std::uint64_t> transcribe_ms;
    std::optional<std::vector<std::string>> targets;
    OLIX_TRY(take(args, "lang", taken.lang));
    OLIX_TRY(take(args, "confidence", taken.confidence));
    OLIX_TRY(take(args, "samples", samples));
    OLIX_TRY(take(args, "transcribeMs", transcribe_ms));
    OLIX_TRY(take(args, "targets", targets));
    taken.samples = samples.value_or(0);
    taken.transcribe_ms = transcribe_ms.value_or(0);
    taken.targets = std::move(targets).value_or(std::vector<std::string>{});
    return taken;
}

}  // namespace

void translate_text(shell::App& app, const shell::Args& args, const shell::Responder& done) {
    auto taken = take_args(args);
    if (!taken) {
        done.answer_json(std::unexpected(std::move(taken.error())));
        return;
    }
    if (trim_white_space(taken->text).empty()) {
        done.answer_json(fail("Empty text"));
        return;
    }
    answer_from_blocking_pool(app, done, [taken = std::move(*taken)]() mutable -> Reply {
        return to_json(translate_text_blocking(std::move(taken)));
    });
}

}  // namespace olix::commands
