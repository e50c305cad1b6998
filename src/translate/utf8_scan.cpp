#include "translate/utf8_scan.hpp"

#include "common/text.hpp"

namespace olix::translate {

Character next_character(std::string_view text, std::size_t at) {
    char32_t code_point = 0;
    const std::size_t length = decode_utf8(text, at, code_point);
    if (length == 0) {
        return {};
    }
    return {length, is_white_space(code_point)};
}

}  // namespace olix::translate
