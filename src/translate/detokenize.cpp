#include "translate/detokenize.hpp"

#include "common/text.hpp"
#include "translate/tokenize.hpp"

namespace olix::translate {

bool is_special_token(std::string_view token) {
    if (token.empty()) {
        return false;
    }
    if (token.front() == '<' && token.back() == '>') {
        return true;
    }
    return token.size() >= 2 && token.starts_with("__") && token.ends_with("__");
}

std::string skip_special_tokens(const ReverseVocab& reverse_vocab,
                                std::span<const std::int64_t> ids) {
    std::string text;
    if (reverse_vocab.empty()) {
        return text;
    }
    for (const std::int64_t id : ids) {
        const auto found = reverse_vocab.find(static_cast<std::uint32_t>(id));
        if (found != reverse_vocab.end() && !is_special_token(found->second)) {
            text += found->second;
        }
    }
    return text;
}

std::string decode_tokens(const TokenTables& tables, std::span<const std::int64_t> ids) {
    const std::string joined = skip_special_tokens(tables.reverse_vocab, ids);
    std::string spaced;
    spaced.reserve(joined.size());
    for (std::size_t at = 0; at < joined.size();) {
        if (joined.compare(at, word_start_mark.size(), word_start_mark) == 0) {
            spaced += ' ';
            at += word_start_mark.size();
        } else {
            spaced += joined[at++];
        }
    }
    return std::string(trim_white_space(spaced));
}

}  // namespace olix::translate
