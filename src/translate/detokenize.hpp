#pragma once
// Generated token ids back to text: special tokens and ids without a token are
// dropped, word-start marks become blanks, and the ends are trimmed.

#include <cstdint>
#include <span>
#include <string>

#include "translate/token_tables.hpp"

namespace olix::translate {

// "<…>" and "__…__" (at least two bytes) are special by their form alone.
bool is_special_token(std::string_view token);

// The surviving token texts joined with nothing between them. An id is looked
// up by its low 32 bits.
std::string skip_special_tokens(const ReverseVocab& reverse_vocab,
                                std::span<const std::int64_t> ids);

// The generated ids (without the two that open the decoder input) as text.
std::string decode_tokens(const TokenTables& tables, std::span<const std::int64_t> ids);

}  // namespace olix::translate
