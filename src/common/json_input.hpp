#pragma once
// JSON that arrives from outside the process (the page, a loopback client).
// Copying, writing and comparing a value recurse once per level of nesting, so
// text that nests deeper than a fixed limit is refused before anything is built.

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/error.hpp"

namespace olix {

// Far above what the page sends (a few levels), far below what a thread's stack holds.
inline constexpr std::size_t json_depth_limit = 256;

// Refuses text whose arrays and objects nest deeper than `limit`; does not
// check that the text is JSON otherwise. One pass, no allocation.
Result<> check_json_depth(std::string_view text, std::size_t limit = json_depth_limit);

// Text from outside: its value, or what keeps it from being JSON.
struct JsonInput {
    nlohmann::json value;  // discarded when the text is not JSON
    // Then where and why, for the caller's refusal: "not JSON at line 1,
    // column 16: ... surrogate U+D800..U+DBFF must be followed by ...".
    std::string not_json;
};

// The value of `text` or why it is not JSON; an error when it nests deeper
// than json_depth_limit.
Result<JsonInput> parse_json_input(std::string_view text);

}  // namespace olix
