#include "translate/text_features.hpp"

#include <string>
#include <tuple>
#include <utility>

namespace olix::translate {

namespace {

struct Range {
    char32_t low;
    char32_t high;
    int script;
};

// Blocks of the scripts the detector's languages are written in.
constexpr Range script_ranges[] = {
    {0x41, 0x5A, 1},      {0x61, 0x7A, 1},      {0xC0, 0x24F, 1},       {0x370, 0x3FF, 2},
    {0x400, 0x52F, 3},    {0x530, 0x58F, 4},    {0x590, 0x5FF, 5},      {0x600, 0x6FF, 6},
    {0x750, 0x77F, 6},    {0x900, 0x97F, 7},    {0x980, 0x9FF, 8},      {0xA00, 0xA7F, 9},
    {0xA80, 0xAFF, 10},   {0xB00, 0xB7F, 11},   {0xB80, 0xBFF, 12},     {0xC00, 0xC7F, 13},
    {0xC80, 0xCFF, 14},   {0xD00, 0xD7F, 15},   {0xD80, 0xDFF, 16},     {0xE00, 0xE7F, 17},
    {0x1000, 0x109F, 18}, {0x10A0, 0x10FF, 19}, {0x1100, 0x11FF, 20},   {0x1200, 0x139F, 21},
    {0x1780, 0x17FF, 22}, {0x19E0, 0x19FF, 22}, {0x1C90, 0x1CBF, 19},   {0x1E00, 0x1EFF, 1},
    {0x1F00, 0x1FFF, 2},  {0x2D00, 0x2D2F, 19}, {0x2D80, 0x2DDF, 21},   {0x3040, 0x30FF, 24},
    {0x3130, 0x318F, 20}, {0x31F0, 0x31FF, 24}, {0x3400, 0x4DBF, 24},   {0x4E00, 0x9FFF, 24},
    {0xAC00, 0xD7AF, 20}, {0xF900, 0xFAFF, 24}, {0xFB1D, 0xFB4F, 5},    {0xFB50, 0xFDFF, 6},
    {0xFE70, 0xFEFF, 6},  {0xFF66, 0xFF9F, 24}, {0x20000, 0x2FFFF, 24},
};

// Punctuation and digits inside those blocks.
constexpr std::pair<char32_t, char32_t> not_letters[] = {
    {0xD7, 0xD7},     {0xF7, 0xF7},     {0x37E, 0x37E},   {0x387, 0x387},   {0x589, 0x58A},
    {0x5BE, 0x5BE},   {0x5C0, 0x5C0},   {0x5C3, 0x5C3},   {0x5F3, 0x5F4},   {0x600, 0x60F},
    {0x61B, 0x61F},   {0x660, 0x66D},   {0x6D4, 0x6D4},   {0x6F0, 0x6F9},   {0x964, 0x96F},
    {0x9E6, 0x9EF},   {0xA66, 0xA6F},   {0xAE6, 0xAEF},   {0xB66, 0xB6F},   {0xBE6, 0xBEF},
    {0xC66, 0xC6F},   {0xCE6, 0xCEF},   {0xD66, 0xD6F},   {0xDE6, 0xDEF},   {0xDF4, 0xDF4},
    {0xE3F, 0xE3F},   {0xE4F, 0xE5B},   {0x1040, 0x104F}, {0x10FB, 0x10FB}, {0x1360, 0x137C},
    {0x17D4, 0x17DA}, {0x17E0, 0x17E9}, {0x3000, 0x3003}, {0x3008, 0x3020}, {0x30FB, 0x30FB},
    {0xFD3E, 0xFD3F},
};

constexpr std::uint32_t fnv_offset = 0x811C9DC5U;
constexpr std::uint32_t word_seed = 0x9E3779B9U;
constexpr std::size_t word_weight = 3;

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::uint32_t fnv(std::string_view bytes, std::uint32_t seed = fnv_offset) {
    std::uint32_t hash = seed;
    for (const char byte : bytes) {
        hash = (hash ^ static_cast<unsigned char>(byte)) * 0x01000193U;
    }
    return hash;
}

// Strict UTF-8: nothing on a malformed, overlong or surrogate sequence.
std::optional<std::u32string> decode(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        int length = 0;
        char32_t cp = 0;
        if (lead < 0x80) {
            length = 1;
            cp = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            cp = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            cp = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            cp = lead & 0x07;
        } else {
            return std::nullopt;
        }
        if (i + length > text.size()) {
            return std::nullopt;
        }
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) {
                return std::nullopt;
            }
            cp = (cp << 6) | (next & 0x3F);
        }
        if ((length == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (length == 4 && (cp < 0x10000 || cp > 0x10FFFF))) {
            return std::nullopt;
        }
        out += cp;
        i += length;
    }
    return out;
}

bool is_ascii_letter(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char32_t c) {
    return c >= '0' && c <= '9';
}
bool is_space(char32_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool starts_with(const std::u32string& text, std::size_t at, std::u32string_view prefix) {
    return text.compare(at, prefix.size(), prefix) == 0;
}

// Index after a printf placeholder, {name}, <tag>, entity, escape, link or
// command-line option that starts at i, or i when none does: none of them is
// a word of any language.
std::size_t skip_markup(const std::u32string& t, std::size_t i) {
    const std::size_t n = t.size();
    const char32_t c = t[i];
    if (c == '%') {
        std::size_t j = i + 1;
        while (j < n && (is_digit(t[j]) || t[j] == '$' || t[j] == '.' || t[j] == '#' ||
                         t[j] == '+' || t[j] == '-' || t[j] == ' ' || t[j] == '\'')) {
            ++j;
            if (j - i > 12) {
                return i;
            }
        }
        while (j < n && (t[j] == 'h' || t[j] == 'l' || t[j] == 'L' || t[j] == 'q' || t[j] == 'j' ||
                         t[j] == 'z' || t[j] == 't')) {
            ++j;
        }
        return j < n && is_ascii_letter(t[j]) ? j + 1 : i;
    }
    if (c == '{' || c == '<') {
        const char32_t close = c == '{' ? U'}' : U'>';
        const std::size_t limit = c == '{' ? 40 : 200;
        for (std::size_t j = i + 1; j < n && j - i <= limit; ++j) {
            if (t[j] == close) {
                return j + 1;
            }
            if (t[j] == c || (c == '{' && (t[j] == ' ' || t[j] == '\n' || t[j] == '\t'))) {
                return i;
            }
        }
        return i;
    }
    if (c == '&') {
        std::size_t j = i + 1;
        while (j < n && (is_ascii_letter(t[j]) || is_digit(t[j]) || t[j] == '#')) {
            ++j;
        }
        return j < n && j > i + 1 && t[j] == ';' ? j + 1 : i;
    }
    if (c == '\\') {
        return i + 1 < n && t[i + 1] >= 'a' && t[i + 1] <= 'z' ? i + 2 : i;
    }
    const bool at_token_start =
        i == 0 || is_space(t[i - 1]) || t[i - 1] == '(' || t[i - 1] == '"' || t[i - 1] == '\'';
    if (at_token_start && (c == '-' || c == 'h' || c == 'w')) {
        const bool link = starts_with(t, i, U"http://") || starts_with(t, i, U"https://") ||
                          starts_with(t, i, U"www.");
        const bool option =
            c == '-' && ((i + 1 < n && t[i + 1] >= 'a' && t[i + 1] <= 'z') ||
                         (i + 2 < n && t[i + 1] == '-' && t[i + 2] >= 'a' && t[i + 2] <= 'z'));
        if (link || option) {
            std::size_t j = i;
            while (j < n && !is_space(t[j])) {
                ++j;
            }
            return j;
        }
    }
    return i;
}

bool is_mark(char32_t c) {
    return (c >= 0x300 && c <= 0x36F) || c == 0x200C || c == 0x200D || c == 0xAD;
}

void add_word(const std::u32string& word, TextFeatures& out) {
    if (word.empty()) {
        return;
    }
    // The word between two spaces in UTF-8, and where each character starts.
    std::string bytes = " ";
    std::vector<std::size_t> starts = {0};
    for (const char32_t cp : word) {
        starts.push_back(bytes.size());
        append_utf8(bytes, cp);
    }
    starts.push_back(bytes.size());
    bytes += ' ';
    starts.push_back(bytes.size());
    const std::size_t characters = word.size() + 2;
    const std::string_view view = bytes;
    for (std::size_t order = 1; order <= static_cast<std::size_t>(max_order); ++order) {
        for (std::size_t at = 0; at + order <= characters; ++at) {
            if (order == 1 && (at == 0 || at == characters - 1)) {
                continue;
            }
            out.hashes.push_back(fnv(view.substr(starts[at], starts[at + order] - starts[at])));
        }
    }
    if (word.size() > 1) {
        // A known word says more than its n-grams: it counts several times.
        const std::uint32_t hash = fnv(view.substr(1, bytes.size() - 2), word_seed);
        out.hashes.insert(out.hashes.end(), word_weight, hash);
    }
}

}  // namespace

int script_of(char32_t cp) {
    if (cp < 0x80) {
        return is_ascii_letter(cp) ? 1 : 0;
    }
    for (const Range& range : script_ranges) {
        if (cp >= range.low && cp <= range.high) {
            for (const auto& [low, high] : not_letters) {
                if (cp >= low && cp <= high) {
                    return 0;
                }
            }
            return range.script;
        }
    }
    return 0;
}

char32_t fold_case(char32_t cp) {
    const bool even = cp % 2 == 0;
    if ((cp >= 0x41 && cp <= 0x5A) || (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7)) {
        return cp + 32;
    }
    if (cp == 0x130) {
        return 0x69;
    }
    if (cp == 0x178) {
        return 0xFF;
    }
    if (((cp >= 0x100 && cp <= 0x137) || (cp >= 0x14A && cp <= 0x177)) && even) {
        return cp + 1;
    }
    if (((cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E)) && !even) {
        return cp + 1;
    }
    if (cp >= 0x391 && cp <= 0x3AB && cp != 0x3A2) {
        return cp + 32;
    }
    if (cp == 0x386) {
        return 0x3AC;
    }
    if (cp >= 0x388 && cp <= 0x38A) {
        return cp + 37;
    }
    if (cp == 0x38C) {
        return 0x3CC;
    }
    if (cp >= 0x38E && cp <= 0x38F) {
        return cp + 63;
    }
    if (cp >= 0x410 && cp <= 0x42F) {
        return cp + 32;
    }
    if (cp >= 0x400 && cp <= 0x40F) {
        return cp + 80;
    }
    if (((cp >= 0x460 && cp <= 0x481) || (cp >= 0x48A && cp <= 0x4BF) ||
         (cp >= 0x4D0 && cp <= 0x52F)) &&
        even) {
        return cp + 1;
    }
    if (cp >= 0x4C1 && cp <= 0x4CD && !even) {
        return cp + 1;
    }
    if (cp >= 0x531 && cp <= 0x556) {
        return cp + 48;
    }
    if (cp >= 0x10A0 && cp <= 0x10C5) {
        return cp + 0x1C60;
    }
    return cp;
}

int dominant_script(const TextFeatures& features) {
    return features.dominant;
}

namespace {

std::pair<int, int> weighted_dominant(const std::array<int, script_count>& letters) {
    int best = 0;
    int best_weight = 0;
    for (int script = 1; script < script_count; ++script) {
        if (letters[script] == 0) {
            continue;
        }
        const int factor = script == 1 ? 1 : (script == 20 || script == 24 ? 3 : 2);
        if (letters[script] * factor > best_weight) {
            best = script;
            best_weight = letters[script] * factor;
        }
    }
    return {best, best_weight};
}

}  // namespace

std::optional<TextFeatures> text_features(std::string_view text) {
    if (text.size() > examined_bytes) {
        std::size_t end = examined_bytes;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
            --end;
        }
        text = text.substr(0, end);
    }
    const auto decoded = decode(text);
    if (!decoded) {
        return std::nullopt;
    }
    const std::u32string& t = *decoded;
    TextFeatures out;
    // Words and the script of their first letter; only the words of the
    // main script count, so commands and names in Latin letters inside a
    // Chinese or Russian text do not pull it towards English.
    std::vector<std::pair<std::u32string, int>> words;
    std::u32string word;
    int word_script = 0;
    const auto end_word = [&] {
        if (!word.empty()) {
            words.emplace_back(std::move(word), word_script);
            word.clear();
        }
    };
    std::size_t i = 0;
    while (i < t.size()) {
        const std::size_t after = skip_markup(t, i);
        if (after != i) {
            end_word();
            i = after;
            continue;
        }
        const char32_t cp = t[i++];
        const int script = script_of(cp);
        if (script == 0) {
            // Marks and mnemonics (Sa_ve, &Open) stay inside their word.
            const bool mnemonic = (cp == '_' || cp == '&') && i < t.size() && script_of(t[i]) != 0;
            if (!word.empty() && (is_mark(cp) || mnemonic)) {
                if (is_mark(cp) && cp != 0xAD) {
                    word += cp;
                }
                continue;
            }
            if (word.empty() && mnemonic) {
                continue;
            }
            end_word();
            continue;
        }
        ++out.letters_per_script[script];
        if (word.empty()) {
            word_script = script;
        }
        word += fold_case(cp);
    }
    end_word();
    std::tie(out.dominant, out.dominant_weight) = weighted_dominant(out.letters_per_script);
    out.hashes.reserve(t.size() * 5);
    for (const auto& [letters, script] : words) {
        if (script == out.dominant) {
            add_word(letters, out);
        }
    }
    return out;
}

}  // namespace olix::translate
