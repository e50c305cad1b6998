#pragma once
// UTF-8 validation and trimming of Unicode white space.

#include <cstddef>
#include <string>
#include <string_view>

namespace olix {

// Decodes the code point that starts at text[at] (at below text.size()) into
// `code_point`; returns its length in bytes, 1 to 4, or 0 where the bytes
// there are not strict UTF-8.
std::size_t decode_utf8(std::string_view text, std::size_t at, char32_t& code_point);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// True for the code points of Unicode's White_Space property.
bool is_white_space(char32_t code_point);

// Removes White_Space code points from both ends of valid UTF-8 text.
std::string_view trim_white_space(std::string_view text);

}  // namespace olix
