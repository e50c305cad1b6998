#pragma once
// Accelerator texts such as "CommandOrControl+Shift+V": modifiers and one key
// joined by "+", case-insensitive, with several spellings for most names.
// Parsing gives one normal form, so that two texts naming the same key and
// modifiers compare equal.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/error.hpp"

namespace olix::shell {

enum class Modifier : std::uint8_t {
    control = 1 << 0,
    alt = 1 << 1,
    alt_gr = 1 << 2,
    shift = 1 << 3,
    super = 1 << 4,
};

struct Accelerator {
    std::uint8_t modifiers = 0;  // Modifier bits
    // The key's one name: "A"–"Z", "0"–"9", "F1"–"F24", "Space", "Enter", "Up",
    // "Minus", "BracketLeft", … (see accelerator.cpp for the whole list).
    std::string key;

    bool has(Modifier modifier) const {
        return (modifiers & static_cast<std::uint8_t>(modifier)) != 0;
    }
    // The normal form: the modifiers in the order Control, Alt, AltGr, Shift,
    // Super, then the key, e.g. "Control+Shift+V".
    std::string text() const;

    auto operator<=>(const Accelerator&) const = default;
};

// Refuses a text that is not one accelerator with
// "invalid accelerator `<text>`: <why>".
Result<Accelerator> parse_accelerator(std::string_view text);

}  // namespace olix::shell
