#include "translate/tokenize.hpp"

#include <cstddef>
#include <optional>

#include "common/try.hpp"
#include "translate/utf8_scan.hpp"

namespace olix::translate {

namespace {

// One piece per character; a byte that starts no valid character is a piece
// of its own, so no input is lost.
std::vector<std::string_view> character_pieces(std::string_view word) {
    std::vector<std::string_view> pieces;
    pieces.reserve(word.size());
    for (std::size_t at = 0; at < word.size();) {
        const std::size_t length = next_character(word, at).length;
        pieces.push_back(word.substr(at, length));
        at += length;
    }
    return pieces;
}

// Pieces stay views into the marked word; neighbours are adjacent in it, so a
// merge only widens the left view.
std::vector<std::string_view> merge_pieces(const MergeRanks& ranks, std::string_view word) {
    std::vector<std::string_view> pieces = character_pieces(word);
    while (pieces.size() > 1) {
        std::optional<std::size_t> chosen;
        std::uint64_t chosen_rank = 0;
        for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
            const auto found = ranks.find(PieceView(pieces[i], pieces[i + 1]));
            if (found == ranks.end()) {
                continue;
            }
            // Strictly lower only: of equal ranks the leftmost stays.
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

template <class Visit>
void for_each_word(std::string_view text, Visit&& visit) {
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size()) {
            const Character next = next_character(text, at);
            if (!next.white_space) {
                break;
            }
            at += next.length;
        }
        const std::size_t start = at;
        while (at < text.size()) {
            const Character next = next_character(text, at);
            if (next.white_space) {
                break;
            }
            at += next.length;
        }
        if (at > start) {
            visit(text.substr(start, at - start));
        }
    }
}

}  // namespace

std::string language_token(std::string_view code) {
    std::string token;
    token.reserve(code.size() + 4);
    token.append("__").append(code).append("__");
    return token;
}

Result<std::int64_t> language_token_id(const Vocab& vocab, std::string_view code) {
    std::string token = language_token(code);
    const auto found = vocab.find(std::string_view(token));
    if (found == vocab.end()) {
        return fail("Unknown language token: " + token);
    }
    return static_cast<std::int64_t>(found->second);
}

std::vector<std::string> bpe_merge_word(const MergeRanks& ranks, std::string_view marked_word) {
    const std::vector<std::string_view> pieces = merge_pieces(ranks, marked_word);
    return {pieces.begin(), pieces.end()};
}

Result<std::vector<std::int64_t>> encode_source(const TokenTables& tables, std::string_view text,
                                                std::string_view source_lang) {
    OLIX_TRY_AS(const std::int64_t source_id, language_token_id(tables.vocab, source_lang));
    const auto unknown = tables.vocab.find(unknown_token);
    std::vector<std::int64_t> ids{source_id};
    std::string marked;
    for_each_word(text, [&](std::string_view word) {
        marked.assign(word_start_mark).append(word);
        for (std::string_view piece : merge_pieces(tables.merge_ranks, marked)) {
            if (const auto found = tables.vocab.find(piece); found != tables.vocab.end()) {
                ids.push_back(static_cast<std::int64_t>(found->second));
            } else if (unknown != tables.vocab.end()) {
                ids.push_back(static_cast<std::int64_t>(unknown->second));
            }
            // Without "<unk>" a piece that has no id contributes nothing.
        }
    });
    ids.push_back(tables.end_token_id);
    return ids;
}

}  // namespace olix::translate
