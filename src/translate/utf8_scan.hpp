#pragma once
// Walking UTF-8 text one character at a time. Bytes that start no valid
// character count as a character of one byte that is not white space, so
// every byte of the input belongs to exactly one character.

#include <cstddef>
#include <string_view>

namespace olix::translate {

struct Character {
    std::size_t length = 1;  // bytes, 1 to 4
    bool white_space = false;
};

// The character that starts at text[at]; at must be below text.size().
Character next_character(std::string_view text, std::size_t at);

}  // namespace olix::translate
