#pragma once
// The detection texts' files hold one text a line, tab-separated; a text's own
// newlines, tabs and backslashes are written as \n, \t and \\.

#include <string>
#include <string_view>

namespace olix::bench {

inline std::string unescape(std::string_view field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 1 < field.size()) {
            const char next = field[++i];
            out += next == 'n' ? '\n' : (next == 't' ? '\t' : next);
        } else {
            out += field[i];
        }
    }
    return out;
}

}  // namespace olix::bench
