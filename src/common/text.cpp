#include "common/text.hpp"

#include <cstdint>

namespace olix {

namespace {

// Decodes one code point at text[i]; returns its length, or 0 when the bytes
// there are not valid UTF-8.
std::size_t decode(std::string_view text, std::size_t i, char32_t& out) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    const std::uint8_t lead = byte(i);
    std::size_t length = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        out = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, minimum = 0x80, out = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, minimum = 0x800, out = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, minimum = 0x10000, out = lead & 0x07;
    } else {
        return 0;
    }
    if (i + length > text.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            return 0;
        }
        out = (out << 6) | (byte(i + k) & 0x3F);
    }
    if (out < minimum || out > 0x10FFFF || (out >= 0xD800 && out <= 0xDFFF)) {
        return 0;
    }
    return length;
}

// Length of the code point that ends at text[end - 1], or 0.
std::size_t last_length(std::string_view text, std::size_t end, char32_t& out) {
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 &&
           (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) {
        --start;
    }
    const std::size_t length = decode(text, start, out);
    return start + length == end ? length : 0;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    char32_t code_point = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = decode(bytes, i, code_point);
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
    char32_t c = 0;
    std::size_t begin = 0;
    while (begin < text.size()) {
        const std::size_t length = decode(text, begin, c);
        if (length == 0 || !is_white_space(c)) {
            break;
        }
        begin += length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        const std::size_t length = last_length(text, end, c);
        if (length == 0 || !is_white_space(c)) {
            break;
        }
        end -= length;
    }
    return text.substr(begin, end - begin);
}

}  // namespace olix
