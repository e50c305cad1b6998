#include "common/json_writer.hpp"

#include <array>
#include <charconv>
#include <cmath>

namespace olix {

namespace {
// How many bytes each byte takes in a JSON string: itself, a two-byte escape,
// or \u00XX for the other control characters.
constexpr std::array<std::uint8_t, 256> escaped_sizes = [] {
    std::array<std::uint8_t, 256> sizes{};
    for (std::size_t c = 0; c < sizes.size(); ++c) {
        sizes[c] = c < 0x20 ? 6 : 1;
    }
    for (const char c : {'"', '\\', '\b', '\t', '\n', '\f', '\r'}) {
        sizes[static_cast<unsigned char>(c)] = 2;
    }
    return sizes;
}();

std::size_t escaped_size(char c) {
    return escaped_sizes[static_cast<unsigned char>(c)];
}

void append_escape(std::string& out, char c) {
    static constexpr char hex[] = "0123456789abcdef";
    switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += "\\u00";
            out += hex[(c >> 4) & 0xF];
            out += hex[c & 0xF];
    }
}
}  // namespace

void append_json_string(std::string& out, std::string_view text) {
    out += '"';
    // Bytes that stand for themselves go in runs, not one by one.
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (escaped_size(text[i]) != 1) {
            out.append(text.substr(run, i - run));
            append_escape(out, text[i]);
            run = i + 1;
        }
    }
    out.append(text.substr(run));
    out += '"';
}

std::size_t json_string_size(std::string_view text) {
    std::size_t size = 2;
    for (const char c : text) {
        size += escaped_size(c);
    }
    return size;
}

namespace {
// std::to_chars without a format gives the shortest text that reads back as
// the same value of the argument's own type.
template <class Float>
void append_float(std::string& out, Float value) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, written.ptr);
}
}  // namespace

void JsonWriter::separate() {
    if (need_comma_) {
        out_ += ',';
    }
    need_comma_ = true;
}

JsonWriter& JsonWriter::begin_object() {
    separate();
    out_ += '{';
    need_comma_ = false;
    return *this;
}

JsonWriter& JsonWriter::end_object() {
    out_ += '}';
    need_comma_ = true;
    return *this;
}

JsonWriter& JsonWriter::begin_array() {
    separate();
    out_ += '[';
    need_comma_ = false;
    return *this;
}

JsonWriter& JsonWriter::end_array() {
    out_ += ']';
    need_comma_ = true;
    return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
    separate();
    append_json_string(out_, name);
    out_ += ':';
    need_comma_ = false;
    return *this;
}

JsonWriter& JsonWriter::string(std::string_view text) {
    separate();
    append_json_string(out_, text);
    return *this;
}

JsonWriter& JsonWriter::u64(std::uint64_t value) {
    separate();
    out_ += std::to_string(value);
    return *this;
}

JsonWriter& JsonWriter::i64(std::int64_t value) {
    separate();
    out_ += std::to_string(value);
    return *this;
}

JsonWriter& JsonWriter::f64(double value) {
    separate();
    append_float(out_, value);
    return *this;
}

JsonWriter& JsonWriter::f32(float value) {
    separate();
    append_float(out_, value);
    return *this;
}

JsonWriter& JsonWriter::boolean(bool value) {
    separate();
    out_ += value ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::raw(std::string_view json) {
    separate();
    out_ += json;
    return *this;
}

}  // namespace olix
