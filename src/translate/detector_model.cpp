#include "translate/detector_model.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// The model's bytes, put into the program by detector_model_data.S.
extern "C" const unsigned char olix_detector_model[];
extern "C" const unsigned char olix_detector_model_end[];

namespace olix::translate {

namespace {

constexpr std::size_t header_bytes = 4 + 5 * 4 + 3 * 4;
constexpr std::size_t language_bytes = 3 + 1 + 4 + 4;
constexpr std::uint32_t bucket_bits = 16;
constexpr std::size_t bucket_count = std::size_t{1} << bucket_bits;

std::uint16_t read_u16(const unsigned char* at) {
    std::uint16_t value = 0;
    std::memcpy(&value, at, sizeof value);
    return value;
}

std::uint32_t read_u32(const unsigned char* at) {
    std::uint32_t value = 0;
    std::memcpy(&value, at, sizeof value);  // little-endian, as the machines are
    return value;
}

float read_f32(const unsigned char* at) {
    float value = 0;
    std::memcpy(&value, at, sizeof value);
    return value;
}

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "the language detector's model is broken: %s\n", what);
    std::abort();
}

}  // namespace

DetectorModel::DetectorModel(std::span<const unsigned char> bytes) {
    if (bytes.size() < header_bytes || std::memcmp(bytes.data(), "OLXD", 4) != 0) {
        broken("no header");
    }
    const unsigned char* at = bytes.data() + 4;
    const std::uint32_t language_count = read_u32(at);
    const std::uint32_t bits = read_u32(at + 4);
    const std::uint32_t key_count = read_u32(at + 8);
    const std::uint32_t entry_count = read_u32(at + 12);
    steps_per_nat_ = static_cast<float>(read_u32(at + 16));
    temperature_ = read_f32(at + 20);
    length_exponent_ = read_f32(at + 24);
    prior_weight_ = read_f32(at + 28);
    at = bytes.data() + header_bytes;
    const std::size_t expected = header_bytes + language_count * language_bytes +
                                 2 * (bucket_count + 1) * 4 + key_count * 3 +
                                 entry_count * sizeof(FeatureEntry);
    if (bits != bucket_bits || language_count > 255 || steps_per_nat_ <= 0 ||
        bytes.size() != expected) {
        broken("sizes do not add up");
    }
    for (std::uint32_t i = 0; i < language_count; ++i) {
        ModelLanguage language;
        language.code = std::string_view(reinterpret_cast<const char*>(at), 3);
        language.floor = -static_cast<float>(at[3]) / steps_per_nat_;
        language.scripts = read_u32(at + 4);
        language.prior = read_f32(at + 8);
        languages_.push_back(language);
        at += language_bytes;
    }
    key_starts_ = at;
    entry_starts_ = key_starts_ + (bucket_count + 1) * 4;
    fingerprints_ = entry_starts_ + (bucket_count + 1) * 4;
    counts_ = fingerprints_ + static_cast<std::size_t>(key_count) * 2;
    entries_ = reinterpret_cast<const FeatureEntry*>(counts_ + key_count);
    if (read_u32(key_starts_ + bucket_count * 4) != key_count ||
        read_u32(entry_starts_ + bucket_count * 4) != entry_count) {
        broken("buckets do not add up");
    }
}

const DetectorModel& DetectorModel::embedded() {
    static const DetectorModel model(std::span<const unsigned char>(
        olix_detector_model,
        static_cast<std::size_t>(olix_detector_model_end - olix_detector_model)));
    return model;
}

std::span<const FeatureEntry> DetectorModel::entries(std::uint32_t hash) const {
    const std::size_t bucket = hash >> 16;
    const auto fingerprint = static_cast<std::uint16_t>(hash & 0xFFFF);
    const std::uint32_t first = read_u32(key_starts_ + bucket * 4);
    const std::uint32_t end = read_u32(key_starts_ + (bucket + 1) * 4);
    std::uint32_t entry = read_u32(entry_starts_ + bucket * 4);
    for (std::uint32_t key = first; key < end; ++key) {
        const std::uint16_t here = read_u16(fingerprints_ + static_cast<std::size_t>(key) * 2);
        if (here == fingerprint) {
            return {entries_ + entry, counts_[key]};
        }
        if (here > fingerprint) {
            break;
        }
        entry += counts_[key];
    }
    return {};
}

}  // namespace olix::translate
