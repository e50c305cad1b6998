#pragma once
// The records that the speech and translation commands answer, and their
// JSON form: fields in declaration order, nothing around the object.

#include <cstdint>
#include <string>
#include <vector>

namespace olix {

class JsonWriter;

struct DetectResult {
    std::string lang;
    double confidence = 0.0;
    std::uint64_t detect_ms = 0;
};

struct TargetTranslation {
    std::string lang;
    std::string text;
    std::uint64_t ms = 0;
};

struct TranslationTiming {
    std::string lang;
    std::uint64_t ms = 0;
};

struct Timings {
    std::uint64_t samples = 0;
    float audio_secs = 0.0F;
    std::uint64_t transcribe_ms = 0;
    std::uint64_t detect_ms = 0;
    std::vector<TranslationTiming> translations;
};

struct TranslateResult {
    std::string lang;
    double confidence = 0.0;
    std::string text;
    std::vector<TargetTranslation> translations;
    Timings timings;
};

struct TranscribeResult {
    std::string text;
    std::uint64_t samples = 0;
    std::uint64_t transcribe_ms = 0;
};

struct SpeechPoll {
    bool speaking = false;
    float new_seconds = 0.0F;
};

void write_json(JsonWriter& out, const DetectResult& record);
void write_json(JsonWriter& out, const TargetTranslation& record);
void write_json(JsonWriter& out, const TranslationTiming& record);
void write_json(JsonWriter& out, const Timings& record);
void write_json(JsonWriter& out, const TranslateResult& record);
void write_json(JsonWriter& out, const TranscribeResult& record);
void write_json(JsonWriter& out, const SpeechPoll& record);

// The complete JSON text of one record.
template <class Record>
std::string to_json(const Record& record);

}  // namespace olix
