#pragma once
// The translator's token tables, read once from the tokenizer file and only
// read afterwards. The loaded translator keeps them whole beside its two
// inference sessions and its start id.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace olix::translate {

// Hashes texts and text views alike, so lookups need no copy of the key.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
        return std::hash<std::string_view>{}(text);
    }
};

// Token text to token id.
using Vocab = std::unordered_map<std::string, std::uint32_t, TextHash, std::equal_to<>>;

// Token id to token text.
using ReverseVocab = std::unordered_map<std::uint32_t, std::string>;

// A merge: the left and the right piece, in that order.
struct MergePair {
    std::string left;
    std::string right;
};

// A pair looked up while merging: views into the word being merged.
using PieceView = std::pair<std::string_view, std::string_view>;

struct MergePairHash {
    using is_transparent = void;
    std::size_t operator()(PieceView pair) const noexcept {
        std::size_t seed = std::hash<std::string_view>{}(pair.first);
        seed ^= std::hash<std::string_view>{}(pair.second) + 0x9E3779B97F4A7C15ULL + (seed << 6) +
                (seed >> 2);
        return seed;
    }
    std::size_t operator()(const MergePair& pair) const noexcept {
        return (*this)(PieceView(pair.left, pair.right));
    }
};

struct MergePairEqual {
    using is_transparent = void;
    static PieceView view(const MergePair& pair) { return {pair.left, pair.right}; }
    static PieceView view(PieceView pair) { return pair; }
    template <class A, class B>
    bool operator()(const A& a, const B& b) const noexcept {
        return view(a) == view(b);
    }
};

// Merge pair to rank; the lower rank merges first.
using MergeRanks = std::unordered_map<MergePair, std::uint64_t, MergePairHash, MergePairEqual>;

// The id written after the last piece when the vocabulary has no "</s>".
inline constexpr std::int64_t default_end_token_id = 2;

struct TokenTables {
    Vocab vocab;
    ReverseVocab reverse_vocab;
    MergeRanks merge_ranks;
    std::int64_t end_token_id = default_end_token_id;
};

}  // namespace olix::translate
