#pragma once
// The merging as it was first written, kept to check the fast one against:
// after every merge the whole word is scanned again for the lowest rank, the
// leftmost of equal ranks winning. Quadratic in the word's length.

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "translate/token_tables.hpp"
#include "translate/utf8_scan.hpp"

namespace olix::translate::reference {

inline std::vector<std::string_view> merge_pieces(const MergeRanks& ranks, std::string_view word) {
    std::vector<std::string_view> pieces;
    for (std::size_t at = 0; at < word.size();) {
        const std::size_t length = next_character(word, at).length;
        pieces.push_back(word.substr(at, length));
        at += length;
    }
    while (pieces.size() > 1) {
        std::optional<std::size_t> chosen;
        std::uint64_t chosen_rank = 0;
        for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
            const auto found = ranks.find(PieceView(pieces[i], pieces[i + 1]));
            if (found == ranks.end()) {
                continue;
            }
            if (!chosen || found->second < chosen_rank) {
                chosen = i;
                chosen_rank = found->second;
            }
        }
        if (!chosen) {
            break;
        }
        const std::size_t i = *chosen;
        pieces[i] = std::string_view(pieces[i].data(), pieces[i].size() + pieces[i + 1].size());
        pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    }
    return pieces;
}

}  // namespace olix::translate::reference
