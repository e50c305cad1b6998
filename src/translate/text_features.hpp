#pragma once
// The detector's view of a text: words of letters folded to lower case, the
// scripts of their letters, and hashed features (character n-grams of each
// word with its boundaries, and the word itself). tools/detector/
// count_features.cpp counts these same features for training.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace olix::translate {

inline constexpr int script_count = 25;  // 0 is "no script"; 23 is unused (kana counts as Han)
inline constexpr std::size_t examined_bytes = 1024;
inline constexpr int max_order = 4;

struct TextFeatures {
    std::vector<std::uint32_t> hashes;
    std::array<int, script_count> letters_per_script{};
    int dominant = 0;         // the main script, 0 when there are no letters
    int dominant_weight = 0;  // its letters, weighted as for choosing it
};

// The script number of a letter, 0 for anything that is no letter.
int script_of(char32_t code_point);

// Lower case for the cased scripts the detector knows.
char32_t fold_case(char32_t code_point);

// The script most of the letters are in (a Han, kana or Hangul letter counts
// three times, one of another script than Latin twice, since names and
// commands in Latin letters are common inside other scripts' texts); 0 when
// there are none. Only the words of that script give features.
int dominant_script(const TextFeatures& features);

// Nothing when the examined part of the text is not UTF-8.
std::optional<TextFeatures> text_features(std::string_view text);

}  // namespace olix::translate
