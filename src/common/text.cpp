#include "common/text.hpp"

#include <cstdint>

namespace olix {

std::size_t decode_utf8(std::string_view text, std::size_t at, char32_t& code_point) {
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
    const std::uint8_t lead = byte(at);
    std::size_t length = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
        code_point = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, minimum = 0x80, code_point = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, minimum = 0x800, code_point = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, minimum = 0x10000, code_point = lead & 0x07;
    } else {
        return 0;
    }
    if (at + length > text.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(at + k) & 0xC0) != 0x80) {
            return 0;
        }
        code_point = (code_point << 6) | (byte(at + k) & 0x3F);
    }
    if (code_point < minimum || code_point > 0x10FFFF ||
        (code_point >= 0xD800 && code_point <= 0xDFFF)) {
        return 0;
    }
    return length;
}

namespace {

// Length of the code point that ends at text[end - 1], or 0.
std::size_t last_length(std::string_view text, std::size_t end, char32_t& out) {
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 &&
           (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) {
        --start;
    }
    const std::size_t length = decode_utf8(text, start, out);
    return start + length == end ? length : 0;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    char32_t code_point = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = decode_utf8(bytes, i, code_point);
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
        const std::size_t length = decode_utf8(text, begin, c);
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
