#pragma once
// Byte-pair merging of one word. Of the adjacent pairs that have a rank, the
// lowest rank merges first and, of equal ranks, the leftmost; one merge at a
// time until no pair has a rank. The ranked pairs wait in rank order (sorted
// once, and a heap for the pairs that merges make), so a word of n characters
// costs O(n log n), not a scan of the whole word per merge.

#include <string_view>
#include <vector>

#include "translate/token_tables.hpp"

namespace olix::translate {

// The merged pieces, views into `word`, in word order. They start as one piece
// per character; a byte that starts no valid character is a piece of its own.
std::vector<std::string_view> merge_pieces(const MergeRanks& ranks, std::string_view word);

}  // namespace olix::translate
