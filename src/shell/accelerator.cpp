#include "shell/accelerator.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace olix::shell {

namespace {

struct Name {
    std::string_view spelling;  // lower case
    Modifier modifier;
};

// Command and Cmd stand for Control here, as on every system but one.
constexpr std::array<Name, 12> modifier_names{{
    {"commandorcontrol", Modifier::control},
    {"cmdorctrl", Modifier::control},
    {"control", Modifier::control},
    {"ctrl", Modifier::control},
    {"command", Modifier::control},
    {"cmd", Modifier::control},
    {"alt", Modifier::alt},
    {"option", Modifier::alt},
    {"altgr", Modifier::alt_gr},
    {"shift", Modifier::shift},
    {"super", Modifier::super},
    {"meta", Modifier::super},
}};

constexpr std::array<std::pair<Modifier, std::string_view>, 5> modifier_order{{
    {Modifier::control, "Control"},
    {Modifier::alt, "Alt"},
    {Modifier::alt_gr, "AltGr"},
    {Modifier::shift, "Shift"},
    {Modifier::super, "Super"},
}};

struct KeyName {
    std::string_view spelling;  // lower case
    std::string_view key;       // the normal form
};

// Keys with a name of their own; letters, digits and F-keys are read apart.
constexpr std::array<KeyName, 43> key_names{{
    {"space", "Space"},
    {"enter", "Enter"},
    {"return", "Enter"},
    {"tab", "Tab"},
    {"escape", "Escape"},
    {"esc", "Escape"},
    {"backspace", "Backspace"},
    {"delete", "Delete"},
    {"insert", "Insert"},
    {"home", "Home"},
    {"end", "End"},
    {"pageup", "PageUp"},
    {"pagedown", "PageDown"},
    {"up", "Up"},
    {"down", "Down"},
    {"left", "Left"},
    {"right", "Right"},
    {"arrowup", "Up"},
    {"arrowdown", "Down"},
    {"arrowleft", "Left"},
    {"arrowright", "Right"},
    {"minus", "Minus"},
    {"equal", "Equal"},
    {"comma", "Comma"},
    {"period", "Period"},
    {"slash", "Slash"},
    {"backslash", "Backslash"},
    {"semicolon", "Semicolon"},
    {"quote", "Quote"},
    {"bracketleft", "BracketLeft"},
    {"bracketright", "BracketRight"},
    {"backquote", "Backquote"},
    {"-", "Minus"},
    {"=", "Equal"},
    {",", "Comma"},
    {".", "Period"},
    {"/", "Slash"},
    {"\\", "Backslash"},
    {";", "Semicolon"},
    {"'", "Quote"},
    {"[", "BracketLeft"},
    {"]", "BracketRight"},
    {"`", "Backquote"},
}};

std::string lower(std::string_view text) {
    std::string lowered(text);
    std::ranges::transform(lowered, lowered.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return lowered;
}

std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::optional<Modifier> modifier_of(const std::string& spelling) {
    for (const Name& name : modifier_names) {
        if (name.spelling == spelling) {
            return name.modifier;
        }
    }
    return std::nullopt;
}

std::string_view modifier_text(Modifier modifier) {
    for (const auto& [bit, text] : modifier_order) {
        if (bit == modifier) {
            return text;
        }
    }
    return "";
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// "f1" … "f24" gives 1 … 24.
std::optional<int> function_key(std::string_view spelling) {
    if (spelling.size() < 2 || spelling.size() > 3 || spelling[0] != 'f' ||
        !std::ranges::all_of(spelling.substr(1), is_digit) || spelling[1] == '0') {
        return std::nullopt;
    }
    const int number = std::stoi(std::string(spelling.substr(1)));
    return number <= 24 ? std::optional<int>(number) : std::nullopt;
}

std::optional<std::string> key_of(const std::string& spelling) {
    const bool one = spelling.size() == 1;
    if (one && spelling[0] >= 'a' && spelling[0] <= 'z') {
        return std::string(1, static_cast<char>(spelling[0] - 'a' + 'A'));
    }
    if (one && is_digit(spelling[0])) {
        return spelling;
    }
    if (spelling.size() == 4 && spelling.starts_with("key") && spelling[3] >= 'a' &&
        spelling[3] <= 'z') {
        return key_of(spelling.substr(3));
    }
    if (spelling.size() == 6 && spelling.starts_with("digit") && is_digit(spelling[5])) {
        return spelling.substr(5);
    }
    if (const auto number = function_key(spelling)) {
        return "F" + std::to_string(*number);
    }
    for (const KeyName& name : key_names) {
        if (name.spelling == spelling) {
            return std::string(name.key);
        }
    }
    return std::nullopt;
}

std::vector<std::string_view> split_on_plus(std::string_view text) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t plus = text.find('+', start);
        parts.push_back(trimmed(text.substr(start, plus - start)));
        if (plus == std::string_view::npos) {
            return parts;
        }
        start = plus + 1;
    }
}

Result<Accelerator> parse_parts(std::string_view text) {
    if (trimmed(text).empty()) {
        return fail("it is empty");
    }
    const std::vector<std::string_view> parts = split_on_plus(text);
    if (std::ranges::any_of(parts, &std::string_view::empty)) {
        return fail("a name is missing around a `+`");
    }
    Accelerator accelerator;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const std::string spelling = lower(parts[i]);
        const auto modifier = modifier_of(spelling);
        if (!modifier) {
            if (key_of(spelling)) {
                return fail("`" + std::string(parts[i]) +
                            "` is a key, and only one key may follow the modifiers");
            }
            return fail("`" + std::string(parts[i]) + "` is not a modifier");
        }
        if (accelerator.has(*modifier)) {
            return fail("`" + std::string(parts[i]) + "` repeats the modifier " +
                        std::string(modifier_text(*modifier)));
        }
        accelerator.modifiers |= static_cast<std::uint8_t>(*modifier);
    }
    const std::string last = lower(parts.back());
    auto key = key_of(last);
    if (!key) {
        if (modifier_of(last)) {
            return fail("it has no key after the modifiers");
        }
        return fail("`" + std::string(parts.back()) + "` is not a key");
    }
    accelerator.key = std::move(*key);
    return accelerator;
}

}  // namespace

std::string Accelerator::text() const {
    std::string joined;
    for (const auto& [bit, name] : modifier_order) {
        if (has(bit)) {
            joined.append(name).append("+");
        }
    }
    return joined + key;
}

Result<Accelerator> parse_accelerator(std::string_view text) {
    return with_context(parse_parts(text), "invalid accelerator `" + std::string(text) + "`");
}

}  // namespace olix::shell
