#include "translate/tokenize.hpp"

#include <cstddef>

#include "common/try.hpp"
#include "translate/bpe_merge.hpp"
#include "translate/utf8_scan.hpp"

namespace olix::translate {

namespace {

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
