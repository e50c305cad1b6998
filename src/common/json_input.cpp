#include "common/json_input.hpp"

#include "common/try.hpp"

namespace olix {

Result<> check_json_depth(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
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
            if (++depth > limit) {
                return fail("JSON nested deeper than " + std::to_string(limit) + " levels");
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return {};
}

Result<nlohmann::json> parse_json_input(std::string_view text) {
    OLIX_TRY(check_json_depth(text));
    return nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
}

}  // namespace olix
