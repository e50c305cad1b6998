#include "shell/updater/version.hpp"

#include <algorithm>
#include <charconv>
#include <tuple>

#include "common/try.hpp"

namespace olix::shell::updater {

namespace {

bool all_digits(std::string_view text) {
    return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// A numeric part: digits without a leading zero (except 0 itself).
bool parse_number(std::string_view text, std::uint64_t& value) {
    if (!all_digits(text) || (text.size() > 1 && text[0] == '0')) {
        return false;
    }
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
    return parsed.ec == std::errc() && parsed.ptr == text.data() + text.size();
}

bool is_identifier_character(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const auto end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string_view::npos) {
            return parts;
        }
        start = end + 1;
    }
}

// Numeric identifiers compare as numbers and come before alphanumeric ones.
std::strong_ordering compare_identifiers(const std::string& a, const std::string& b) {
    const bool a_number = all_digits(a);
    const bool b_number = all_digits(b);
    if (a_number && b_number) {
        if (a.size() != b.size()) {
            return a.size() <=> b.size();  // no leading zeros: longer is larger
        }
        return a.compare(b) <=> 0;
    }
    if (a_number != b_number) {
        return a_number ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    return a.compare(b) <=> 0;
}

}  // namespace

std::strong_ordering Version::operator<=>(const Version& other) const {
    if (const auto order =
            std::tie(major, minor, patch) <=> std::tie(other.major, other.minor, other.patch);
        order != 0) {
        return order;
    }
    if (prerelease.empty() != other.prerelease.empty()) {
        return prerelease.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    const std::size_t common = std::min(prerelease.size(), other.prerelease.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (const auto order = compare_identifiers(prerelease[i], other.prerelease[i]);
            order != 0) {
            return order;
        }
    }
    return prerelease.size() <=> other.prerelease.size();
}

Result<Version> parse_version(std::string_view text) {
    const auto refuse = [text](std::string_view why) {
        return fail("invalid version `" + std::string(text) + "`: " + std::string(why));
    };
    std::string_view rest = text;
    if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
        const auto build = rest.substr(plus + 1);
        for (const auto part : split(build, '.')) {
            if (part.empty() || !std::ranges::all_of(part, is_identifier_character)) {
                return refuse("bad build metadata");
            }
        }
        rest = rest.substr(0, plus);
    }
    Version version;
    if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
        for (const auto part : split(rest.substr(dash + 1), '.')) {
            if (part.empty() || !std::ranges::all_of(part, is_identifier_character) ||
                (all_digits(part) && part.size() > 1 && part[0] == '0')) {
                return refuse("bad pre-release part");
            }
            version.prerelease.emplace_back(part);
        }
        rest = rest.substr(0, dash);
    }
    const auto numbers = split(rest, '.');
    if (numbers.size() != 3 || !parse_number(numbers[0], version.major) ||
        !parse_number(numbers[1], version.minor) || !parse_number(numbers[2], version.patch)) {
        return refuse("expected major.minor.patch");
    }
    return version;
}

Result<bool> is_newer(std::string_view offered, std::string_view current) {
    OLIX_TRY_AS(const Version offered_version, parse_version(offered), "the offered update");
    OLIX_TRY_AS(const Version current_version, parse_version(current), "the running program");
    return offered_version > current_version;
}

}  // namespace olix::shell::updater
