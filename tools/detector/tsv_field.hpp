#pragma once
// The detection texts' files hold one text a line, tab-separated; a text's own
// newlines, tabs and backslashes are written as \n, \t and \\.

#include <optional>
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

// A line's three fields: the language, what the file keeps beside it (a
// source or a length bucket) and the text, still escaped.
struct Row {
    std::string_view language;
    std::string_view middle;
    std::string_view text;
};

inline std::optional<Row> split_row(std::string_view line) {
    const std::size_t first = line.find('\t');
    const std::size_t second = line.find('\t', first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos) {
        return std::nullopt;
    }
    return Row{line.substr(0, first), line.substr(first + 1, second - first - 1),
               line.substr(second + 1)};
}

}  // namespace olix::bench
