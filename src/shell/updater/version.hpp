#pragma once
// Semantic versions ("major.minor.patch", an optional "-pre.release" and an
// optional "+build" that does not count) and their order.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"

namespace olix::shell::updater {

struct Version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> prerelease;  // empty for a release

    // Precedence: numbers first; a pre-release comes before its release.
    std::strong_ordering operator<=>(const Version& other) const;
    bool operator==(const Version& other) const { return (*this <=> other) == 0; }
};

Result<Version> parse_version(std::string_view text);

// True when `offered` comes strictly after `current`.
Result<bool> is_newer(std::string_view offered, std::string_view current);

}  // namespace olix::shell::updater
