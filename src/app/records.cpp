#include "app/records.hpp"

#include "common/json_writer.hpp"

namespace olix {

namespace {
template <class Element>
void write_list(JsonWriter& out, const std::vector<Element>& elements) {
    out.begin_array();
    for (const auto& element : elements) {
        write_json(out, element);
    }
    out.end_array();
}
}  // namespace

void write_json(JsonWriter& out, const DetectResult& r) {
    out.begin_object();
    out.key("lang").string(r.lang);
    out.key("confidence").f64(r.confidence);
    out.key("detect_ms").u64(r.detect_ms);
    out.end_object();
}

void write_json(JsonWriter& out, const TargetTranslation& r) {
    out.begin_object();
    out.key("lang").string(r.lang);
    out.key("text").string(r.text);
    out.key("ms").u64(r.ms);
    out.end_object();
}

void write_json(JsonWriter& out, const TranslationTiming& r) {
    out.begin_object();
    out.key("lang").string(r.lang);
    out.key("ms").u64(r.ms);
    out.end_object();
}

void write_json(JsonWriter& out, const Timings& r) {
    out.begin_object();
    out.key("samples").u64(r.samples);
    out.key("audio_secs").f32(r.audio_secs);
    out.key("transcribe_ms").u64(r.transcribe_ms);
    out.key("detect_ms").u64(r.detect_ms);
    out.key("translations");
    write_list(out, r.translations);
    out.end_object();
}

void write_json(JsonWriter& out, const TranslateResult& r) {
    out.begin_object();
    out.key("lang").string(r.lang);
    out.key("confidence").f64(r.confidence);
    out.key("text").string(r.text);
    out.key("translations");
    write_list(out, r.translations);
    out.key("timings");
    write_json(out, r.timings);
    out.end_object();
}

void write_json(JsonWriter& out, const TranscribeResult& r) {
    out.begin_object();
    out.key("text").string(r.text);
    out.key("samples").u64(r.samples);
    out.key("transcribe_ms").u64(r.transcribe_ms);
    out.end_object();
}

void write_json(JsonWriter& out, const SpeechPoll& r) {
    out.begin_object();
    out.key("speaking").boolean(r.speaking);
    out.key("new_seconds").f32(r.new_seconds);
    out.end_object();
}

template <class Record>
std::string to_json(const Record& record) {
    JsonWriter out;
    write_json(out, record);
    return out.take();
}

template std::string to_json(const DetectResult&);
template std::string to_json(const TargetTranslation&);
template std::string to_json(const TranslationTiming&);
template std::string to_json(const Timings&);
template std::string to_json(const TranslateResult&);
template std::string to_json(const TranscribeResult&);
template std::string to_json(const SpeechPoll&);

}  // namespace olix
