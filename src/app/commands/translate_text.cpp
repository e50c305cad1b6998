// Translation of a text into a list of target languages, for the page. The
// detection and every translation run on the blocking pool, which answers the
// call itself: no worker waits with it. A call that needs the translator
// while it loads holds no thread until the load ends, and then takes its
// outcome; the translations wait for the translator's lock on the pool.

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

// A call between its two steps: the answer's header with the source
// language, and the targets still to translate.
struct Translating {
    TranslateResult result;
    std::vector<std::string> targets;
};

// The first step: the source language, detected unless the caller gave it.
Translating translate_text_blocking(TranslateArgs args) {
    Translating call;
    TranslateResult& result = call.result;
    if (args.lang && args.confidence) {
        result.lang = *args.lang;
        result.confidence = *args.confidence;
    } else {
        translate::SourceLanguage source = translate::detect_source_language(args.text);
        result.lang = std::move(source.lang);
        result.confidence = source.confidence;
        result.timings.detect_ms = source.detect_ms;
    }
    result.text = std::move(args.text);
    result.timings.samples = args.samples;
    result.timings.audio_secs = static_cast<float>(args.samples) / samples_per_second;
    result.timings.transcribe_ms = args.transcribe_ms;
    call.targets = filter_out_language(std::move(args.targets), result.lang);
    return call;
}

// The second step, once the translator's load has ended: every target in
// turn, a failed one an entry of the answer. The first one's milliseconds
// run from `waited`, the wait for the load included.
TranslateResult translate_targets(Translating call, const Stopwatch& waited,
                                  const translate::TranslatorLoad& loaded) {
    TranslateResult& result = call.result;
    for (std::string& target : call.targets) {
        const Stopwatch own;
        auto translated = translate::translate_after_load(loaded, result.text, result.lang, target);
        const std::uint64_t ms = (result.translations.empty() ? waited : own).elapsed_ms();
        const std::string label = result.lang + "\u2192" + target;
        log::info(log::target_app, label + " (" + std::to_string(ms) + "ms)");
        std::string text;
        if (translated) {
            text = std::move(*translated);
        } else {
            const std::string error = translated.error().message();
            log::error(log::target_app, label + " failed: " + error);
            text = "Error: " + error;
        }
        result.timings.translations.push_back(TranslationTiming{target, ms});
        result.translations.push_back(TargetTranslation{std::move(target), std::move(text), ms});
    }
    return std::move(result);
}

// Runs the translations once the translator is loaded, or its load has
// failed. Nothing holds a thread while a load lasts: the call is handed the
// outcome when it ends and goes back to the blocking pool.
void translate_when_loaded(shell::App& app, const shell::Responder& done, Translating call) {
    if (call.targets.empty()) {
        done.answer_json(to_json(call.result));
        return;
    }
    auto start = [&app](std::move_only_function<void()> job) -> Result<> {
        if (!app.runtime().spawn_blocking_job(std::move(job))) {
            return fail("task error: task was cancelled");
        }
        return {};
    };
    translate::when_translator_loaded(
        start, [&app, done, call = std::move(call),
                waited = Stopwatch()](translate::TranslatorLoad loaded) mutable {
            answer_from_blocking_pool(
                app, done,
                [call = std::move(call), waited, loaded = std::move(loaded)]() mutable -> Reply {
                    return to_json(translate_targets(std::move(call), waited, loaded));
                });
        });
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
    app.runtime().spawn_blocking(
        [taken = std::move(*taken)]() mutable { return translate_text_blocking(std::move(taken)); },
        [&app, done](Result<Translating> call) {
            if (!call) {
                done.answer_json(std::unexpected(std::move(call.error())));
                return;
            }
            translate_when_loaded(app, done, std::move(*call));
        });
}

}  // namespace olix::commands
