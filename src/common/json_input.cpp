#include "common/json_input.hpp"

#include <vector>

#include "common/try.hpp"

namespace olix {

namespace {

// The parser's message without its exception tag, and with at most the end of
// a long token it had read, so that a large text is not echoed back whole.
std::string not_json_reason(std::string_view message) {
    if (message.starts_with("[json.exception.")) {
        if (const auto tag_end = message.find("] "); tag_end != std::string_view::npos) {
            message.remove_prefix(tag_end + 2);
        }
    }
    std::string reason = message.starts_with("parse error ")
                             ? "not JSON " + std::string(message.substr(12))
                             : "not JSON: " + std::string(message);
    // A syntax error quotes what it had read, a number out of range the number.
    constexpr std::size_t kept = 40;
    std::size_t token = std::string::npos;
    for (const std::string_view mark : {"; last read: '", "overflow parsing '"}) {
        if (const std::size_t at = reason.find(mark); at != std::string::npos) {
            token = at + mark.size();
            break;
        }
    }
    if (token == std::string::npos) {
        return reason;
    }
    std::size_t token_end = reason.rfind("'; expected ");
    if (token_end == std::string::npos || token_end < token) {
        token_end = reason.ends_with('\'') ? reason.size() - 1 : std::string::npos;
    }
    if (token_end == std::string::npos || token_end - token <= kept) {
        return reason;
    }
    std::size_t cut = token_end - kept;
    while (cut < token_end && (static_cast<unsigned char>(reason[cut]) & 0xC0) == 0x80) {
        ++cut;  // not inside a character
    }
    return reason.substr(0, token) + "\u2026" + reason.substr(cut);
}

}  // namespace

Result<> check_json_shape(std::string_view text, std::size_t depth_limit, std::size_t list_limit,
                          std::size_t entry_limit) {
    // The commas seen in each array or object that is open, innermost last.
    std::vector<std::size_t> commas;
    std::size_t all_commas = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
                ++i;  // an escaped quote does not end the string
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (commas.size() >= depth_limit) {
                return fail("JSON nested deeper than " + std::to_string(depth_limit) + " levels");
            }
            commas.push_back(0);
        } else if ((c == ']' || c == '}') && !commas.empty()) {
            commas.pop_back();
        } else if (c == ',' && !commas.empty()) {
            if (++commas.back() >= list_limit) {
                return fail("JSON with more than " + std::to_string(list_limit) +
                            " entries in one list or object");
            }
            if (++all_commas >= entry_limit) {
                return fail("JSON with more than " + std::to_string(entry_limit) +
                            " entries in all");
            }
        }
    }
    return {};
}

Result<JsonInput> parse_json_input(std::string_view text) {
    OLIX_TRY(check_json_shape(text));
    try {
        return JsonInput{nlohmann::json::parse(text), {}};
    } catch (const nlohmann::json::exception& error) {
        // A syntax error, or a number beyond the range of a double (1e400).
        return JsonInput{nlohmann::json(nlohmann::json::value_t::discarded),
                         not_json_reason(error.what())};
    }
}

}  // namespace olix
