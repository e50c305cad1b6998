#include "shell/args.hpp"

#include <cmath>
#include <limits>

#include "common/try.hpp"

namespace olix::shell {

std::string_view json_kind(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null:
            return "null";
        case nlohmann::json::value_t::boolean:
            return "a boolean";
        case nlohmann::json::value_t::string:
            return "a text";
        case nlohmann::json::value_t::array:
            return "a list";
        case nlohmann::json::value_t::object:
            return "an object";
        case nlohmann::json::value_t::binary:
            return "bytes";
        default:
            return "a number";
    }
}

Result<> Args::object() const {
    if (call_.raw_body && !call_.not_json.empty()) {
        return fail("invalid arguments for command `" + call_.command + "`: " + call_.not_json);
    }
    if (call_.raw_body || !call_.args.is_object()) {
        return fail("invalid arguments for command `" + call_.command +
                    "`: expected a JSON object");
    }
    return {};
}

std::string Args::refusal(std::string_view key, std::string_view why) const {
    return "invalid argument `" + std::string(key) + "` for command `" + call_.command +
           "`: " + std::string(why);
}

const nlohmann::json* Args::find(std::string_view key) const {
    const auto found = call_.args.find(key);
    if (found == call_.args.end() || found->is_null()) {
        return nullptr;
    }
    return &*found;
}

namespace {

template <class T>
std::optional<T> convert(const nlohmann::json& value);

template <>
std::optional<std::string> convert(const nlohmann::json& value) {
    if (!value.is_string()) {
        return std::nullopt;
    }
    return value.get<std::string>();
}

template <>
std::optional<bool> convert(const nlohmann::json& value) {
    if (!value.is_boolean()) {
        return std::nullopt;
    }
    return value.get<bool>();
}

template <>
std::optional<double> convert(const nlohmann::json& value) {
    if (!value.is_number()) {
        return std::nullopt;
    }
    return value.get<double>();
}

template <>
std::optional<float> convert(const nlohmann::json& value) {
    if (!value.is_number()) {
        return std::nullopt;
    }
    return static_cast<float>(value.get<double>());
}

template <>
std::optional<std::uint64_t> convert(const nlohmann::json& value) {
    if (value.is_number_unsigned()) {
        return value.get<std::uint64_t>();
    }
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
        return static_cast<std::uint64_t>(value.get<std::int64_t>());
    }
    return std::nullopt;
}

template <>
std::optional<std::vector<std::string>> convert(const nlohmann::json& value) {
    if (!value.is_array()) {
        return std::nullopt;
    }
    std::vector<std::string> texts;
    texts.reserve(value.size());
    for (const auto& element : value) {
        if (!element.is_string()) {
            return std::nullopt;
        }
        texts.push_back(element.get<std::string>());
    }
    return texts;
}

template <class T>
constexpr std::string_view expected_kind();
template <>
constexpr std::string_view expected_kind<std::string>() {
    return "a text";
}
template <>
constexpr std::string_view expected_kind<bool>() {
    return "a boolean";
}
template <>
constexpr std::string_view expected_kind<double>() {
    return "a number";
}
template <>
constexpr std::string_view expected_kind<float>() {
    return "a number";
}
template <>
constexpr std::string_view expected_kind<std::uint64_t>() {
    return "a whole number of 0 or more";
}
template <>
constexpr std::string_view expected_kind<std::vector<std::string>>() {
    return "a list of texts";
}

}  // namespace

template <class T>
Result<std::optional<T>> Args::optional(std::string_view key) const {
    OLIX_TRY(object());
    const nlohmann::json* value = find(key);
    if (value == nullptr) {
        return std::optional<T>();
    }
    std::optional<T> converted = convert<T>(*value);
    if (!converted) {
        return fail(refusal(key, "expected " + std::string(expected_kind<T>()) + ", found " +
                                     std::string(json_kind(*value))));
    }
    return converted;
}

template Result<std::optional<std::string>> Args::optional(std::string_view) const;
template Result<std::optional<bool>> Args::optional(std::string_view) const;
template Result<std::optional<double>> Args::optional(std::string_view) const;
template Result<std::optional<float>> Args::optional(std::string_view) const;
template Result<std::optional<std::uint64_t>> Args::optional(std::string_view) const;
template Result<std::optional<std::vector<std::string>>> Args::optional(std::string_view) const;

}  // namespace olix::shell
