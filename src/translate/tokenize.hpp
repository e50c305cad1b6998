#pragma once
// Source text to the encoder's token ids: a word-start mark before every word,
// the word's characters joined by byte-pair merging, the source language's
// token first and the end id last.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"
#include "translate/token_tables.hpp"

namespace olix::translate {

// U+2581, written in front of every word.
inline constexpr std::string_view word_start_mark = "\xE2\x96\x81";
inline constexpr std::string_view unknown_token = "<unk>";

// "__" + code + "__", the code exactly as given.
std::string language_token(std::string_view code);

// The id of a language's token, or "Unknown language token: __code__".
Result<std::int64_t> language_token_id(const Vocab& vocab, std::string_view code);

// The pieces of one marked word ("▁" followed by the word) after merging.
std::vector<std::string> bpe_merge_word(const MergeRanks& ranks, std::string_view marked_word);

// Language token id, the ids of every word's pieces, then the end id.
Result<std::vector<std::int64_t>> encode_source(const TokenTables& tables, std::string_view text,
                                                std::string_view source_lang);

}  // namespace olix::translate
