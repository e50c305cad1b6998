#include "translate/detector.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "translate/detector_model.hpp"
#include "translate/text_features.hpp"

namespace olix::translate {

namespace {

constexpr int max_languages = 128;
// Fewer letters than three Latin ones ("ok", "no") or two of another shared
// script tell no language apart; a Han or Hangul character can.
constexpr int min_weight = 3;

}  // namespace

// Naive Bayes over the text's features, among the languages written in the
// text's main script. The confidence is the posterior of the winner with the
// scores tempered by the text's length: plain naive Bayes is sure of itself
// far beyond what it gets right.
std::optional<Detection> run_detector(std::string_view text) {
    const std::optional<TextFeatures> features = text_features(text);
    if (!features) {
        return std::nullopt;
    }
    const int script = dominant_script(*features);
    if (script == 0) {
        return std::nullopt;
    }
    const DetectorModel& model = DetectorModel::embedded();
    const int count = model.language_count();
    std::array<bool, max_languages> candidate{};
    std::array<float, max_languages> score{};
    int candidates = 0;
    int only = -1;
    const auto features_count = static_cast<float>(features->hashes.size());
    for (int i = 0; i < count && i < max_languages; ++i) {
        if ((model.language(i).scripts >> script) & 1U) {
            candidate[i] = true;
            score[i] = features_count * model.language(i).floor;
            ++candidates;
            only = i;
        }
    }
    if (candidates == 0) {
        return std::nullopt;
    }
    // A letter of a script only one language is written in names it.
    if (candidates == 1) {
        return Detection{std::string(model.language(only).code), 1.0};
    }
    if (features->dominant_weight < min_weight) {
        return std::nullopt;
    }
    const float steps = model.steps_per_nat();
    for (const std::uint32_t hash : features->hashes) {
        for (const FeatureEntry& entry : model.entries(hash)) {
            if (candidate[entry.language]) {
                score[entry.language] +=
                    -static_cast<float>(entry.cost) / steps - model.language(entry.language).floor;
            }
        }
    }
    const double scale =
        model.temperature() * std::pow(std::max(1.0F, features_count), model.length_exponent());
    std::array<double, max_languages> z{};
    int best = -1;
    for (int i = 0; i < count; ++i) {
        if (!candidate[i]) {
            continue;
        }
        z[i] = score[i] / scale + model.prior_weight() * model.language(i).prior;
        if (best < 0 || z[i] > z[best]) {
            best = i;
        }
    }
    double total = 0;
    for (int i = 0; i < count; ++i) {
        if (candidate[i]) {
            total += std::exp(z[i] - z[best]);
        }
    }
    return Detection{std::string(model.language(best).code), 1.0 / total};
}

}  // namespace olix::translate
