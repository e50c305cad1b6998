#pragma once
// Reading the token tables from the tokenizer file of the translation model.
// Only an unreadable file and text that is not one JSON value fail; entries of
// another shape are passed over, so a file of another layout gives small or
// empty tables.

#include <filesystem>
#include <string_view>

#include "common/error.hpp"
#include "translate/token_tables.hpp"

namespace olix::translate {

inline constexpr std::string_view tokenizer_file_name = "tokenizer.json";

// Reads "tokenizer.json" of the model directory.
Result<TokenTables> read_tokenizer_file(const std::filesystem::path& model_dir);

// The same from the file's text; fails with "parsing tokenizer.json".
Result<TokenTables> parse_tokenizer_text(std::string_view text);

// Token id back to text. Of several texts sharing an id, one is kept whole.
ReverseVocab build_reverse_vocab(const Vocab& vocab);

}  // namespace olix::translate
