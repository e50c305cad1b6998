#pragma once
// The detector's trained model, linked into the program as constant bytes
// (made by tools/detector/train_model.py, which describes the layout): per
// language its ISO 639-3 code, the scripts it is written in and a prior; per
// hashed feature the languages that use it with their quantized
// log-probabilities, in buckets by the hash's high half. Read in place.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace olix::translate {

struct ModelLanguage {
    std::string_view code;      // three letters
    float floor = 0;            // log-probability of a feature the language lacks
    std::uint32_t scripts = 0;  // bit s: written in script s
    float prior = 0;
};

struct FeatureEntry {
    std::uint8_t language;
    std::uint8_t cost;  // -log-probability times the model's steps per nat
};

class DetectorModel {
public:
    // The model linked into the program. Checked once; a broken one is a
    // build fault and stops the program at its first detection.
    static const DetectorModel& embedded();

    int language_count() const { return static_cast<int>(languages_.size()); }
    const ModelLanguage& language(int index) const { return languages_[index]; }
    float steps_per_nat() const { return steps_per_nat_; }
    float temperature() const { return temperature_; }
    float length_exponent() const { return length_exponent_; }
    float prior_weight() const { return prior_weight_; }

    // The languages that use a feature; empty when none does.
    std::span<const FeatureEntry> entries(std::uint32_t hash) const;

private:
    explicit DetectorModel(std::span<const unsigned char> bytes);

    std::vector<ModelLanguage> languages_;
    const unsigned char* key_starts_ = nullptr;
    const unsigned char* entry_starts_ = nullptr;
    const unsigned char* fingerprints_ = nullptr;
    const unsigned char* counts_ = nullptr;
    const FeatureEntry* entries_ = nullptr;
    float steps_per_nat_ = 1;
    float temperature_ = 1;
    float length_exponent_ = 0;
    float prior_weight_ = 0;
};

}  // namespace olix::translate
