#pragma once
// JSON that arrives from outside the process (the page, a loopback client).
// Copying, writing and comparing a value recurse once per level of nesting, and
// a value takes many times the bytes of its text, so text that nests deeper
// than a fixed limit, or holds a list longer than one, is refused before
// anything is built.

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/error.hpp"

namespace olix {

// Far above what the page sends (a few levels), far below what a thread's stack holds.
inline constexpr std::size_t json_depth_limit = 256;
// As many parameters as SQLite binds to one statement (its variable limit,
// to which the database lowers the larger one of some builds); no other list
// that the page sends comes near it.
inline constexpr std::size_t json_list_limit = 32766;
// Entries of all lists and objects together: a value takes some 100 bytes
// for each, so a body of tiny ones would take gigabytes.
inline constexpr std::size_t json_entry_limit = std::size_t{1} << 20;

// Refuses text whose arrays and objects nest deeper than `depth_limit`, one
// of which holds more than `list_limit` entries, or which hold more than
// `entry_limit` in all; does not check that the text is JSON otherwise. One
// pass, with a count for each open level.
Result<> check_json_shape(std::string_view text, std::size_t depth_limit = json_depth_limit,
                          std::size_t list_limit = json_list_limit,
                          std::size_t entry_limit = json_entry_limit);

// Text from outside: its value, or what keeps it from being JSON.
struct JsonInput {
    nlohmann::json value;  // discarded when the text is not JSON
    // Then where and why, for the caller's refusal: "not JSON at line 1,
    // column 16: ... surrogate U+D800..U+DBFF must be followed by ...".
    std::string not_json;
};

// The value of `text` or why it is not JSON; an error when check_json_shape
// refuses it.
Result<JsonInput> parse_json_input(std::string_view text);

}  // namespace olix
