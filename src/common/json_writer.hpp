#pragma once
// A small JSON writer for the answers whose exact text matters: no blanks,
// fixed escapes, floats as the shortest digits at their own width, and null
// for a float that is not finite.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace olix {

class JsonWriter {
public:
    JsonWriter& begin_object();
    JsonWriter& end_object();
    JsonWriter& begin_array();
    JsonWriter& end_array();
    JsonWriter& key(std::string_view name);

    JsonWriter& string(std::string_view text);
    JsonWriter& u64(std::uint64_t value);
    JsonWriter& i64(std::int64_t value);
    JsonWriter& f64(double value);
    JsonWriter& f32(float value);
    JsonWriter& boolean(bool value);
    JsonWriter& raw(std::string_view json);  // an already written JSON value

    const std::string& text() const { return out_; }
    std::string take() { return std::move(out_); }

private:
    void separate();

    std::string out_;
    bool need_comma_ = false;
};

// Writes text as a JSON string with the escapes above.
void append_json_string(std::string& out, std::string_view text);
// How many bytes append_json_string writes for text, quotes included.
std::size_t json_string_size(std::string_view text);

}  // namespace olix
