#pragma once
// Typed reading of a call's named arguments. A required key that is absent, a
// value of the wrong type, or arguments that are not a JSON object are refused
// with a message that names the command and the key. JSON null counts as absent.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "common/try.hpp"
#include "shell/invoke.hpp"

namespace olix::shell {

class Args {
public:
    explicit Args(const Invoke& call) : call_(call) {}

    template <class T>
    Result<T> required(std::string_view key) const {
        OLIX_TRY_AS(std::optional<T> value, optional<T>(key));
        if (!value) {
            return fail(refusal(key, "missing required key"));
        }
        return std::move(*value);
    }

    template <class T>
    Result<std::optional<T>> optional(std::string_view key) const;

    // Refuses arguments that are not a JSON object.
    Result<> object() const;

private:
    std::string refusal(std::string_view key, std::string_view why) const;
    const nlohmann::json* find(std::string_view key) const;

    const Invoke& call_;
};

// The JSON type names used in refusals: "a text", "a number", …
std::string_view json_kind(const nlohmann::json& value);

}  // namespace olix::shell
