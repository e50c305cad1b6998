#pragma once
// JSON that arrives from outside the process (the page, a loopback client).
// Copying, writing and comparing a value recurse once per level of nesting, so
// text that nests deeper than a fixed limit is refused before anything is built.

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/error.hpp"

namespace olix {

// Far above what the page sends (a few levels), far below what a thread's stack holds.
inline constexpr std::size_t json_depth_limit = 256;

// Refuses text whose arrays and objects nest deeper than `limit`; does not
// check that the text is JSON otherwise. One pass, no allocation.
Result<> check_json_depth(std::string_view text, std::size_t limit = json_depth_limit);

// The value of `text`, a discarded value when the text is not JSON, or an
// error when it nests deeper than json_depth_limit.
Result<nlohmann::json> parse_json_input(std::string_view text);

}  // namespace olix
