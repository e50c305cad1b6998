#pragma once
// Small building blocks for tests that ask other programs of the desktop: run
// one and take what it prints, and read the integers such programs answer with.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace olix::testing_support {

// Runs `program` (looked up on PATH) with `args`, stdin and stderr on
// /dev/null, and answers its stdout trimmed of Unicode white space. Answers ""
// when it cannot start, exits with a failure, prints something that is not
// UTF-8, or is still running after `limit` (then it and its children are killed).
std::string command_stdout(const std::string& program, const std::vector<std::string>& args,
                           std::chrono::milliseconds limit);

// An optional "+" or "-", then ASCII digits and nothing else, within the range
// of a signed 32-bit integer; anything else is 0.
std::int32_t parse_i32_strict(std::string_view text);

}  // namespace olix::testing_support
