#include "translate/bpe_merge.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>

#include "translate/utf8_scan.hpp"

namespace olix::translate {

namespace {

// The pieces as a list over the word's characters: a piece is named by its
// first character and reaches to the first character of the next piece.
// Index is 32 bits wide for every word below 4 GiB, which halves the memory
// that a long word walks through.
template <class Index>
class PieceList {
public:
    static constexpr Index none = std::numeric_limits<Index>::max();

    explicit PieceList(std::string_view word) : word_(word) {
        nodes_.reserve(word.size() + 1);
        for (std::size_t at = 0; at < word.size(); at += next_character(word, at).length) {
            const auto i = static_cast<Index>(nodes_.size());
            nodes_.push_back(Node{static_cast<Index>(at), static_cast<Index>(i + 1),
                                  i == 0 ? none : static_cast<Index>(i - 1)});
        }
        count_ = static_cast<Index>(nodes_.size());
        nodes_.push_back(Node{static_cast<Index>(word.size()), none, none});  // the end
    }

    Index count() const { return count_; }
    bool is_end(Index piece) const { return piece == count_; }
    Index next(Index piece) const { return nodes_[piece].next; }
    Index previous(Index piece) const { return nodes_[piece].previous; }
    bool gone(Index piece) const { return nodes_[piece].previous == gone_mark; }

    // Bytes from the start of `piece` to the start of `to`.
    Index bytes(Index piece, Index to) const { return nodes_[to].start - nodes_[piece].start; }

    std::string_view text(Index piece) const {
        return word_.substr(nodes_[piece].start, bytes(piece, next(piece)));
    }

    // `left` takes in the piece after it.
    void merge(Index left) {
        const Index right = nodes_[left].next;
        const Index after = nodes_[right].next;
        nodes_[left].next = after;
        if (!is_end(after)) {
            nodes_[after].previous = left;
        }
        nodes_[right].previous = gone_mark;
    }

private:
    // A piece merged into the one before it; none for the first piece.
    static constexpr Index gone_mark = none - 1;

    struct Node {
        Index start;     // byte offset of the character
        Index next;      // the next piece, or count_ after the last
        Index previous;  // none for the first piece, gone_mark once merged away
    };

    std::string_view word_;
    std::vector<Node> nodes_;
    Index count_ = 0;
};

// A ranked pair as it stood when it was found: its left piece and the bytes of
// both pieces. Pieces only grow, so a pair whose pieces changed since spans
// more bytes, and the entry is passed over.
template <class Index>
struct Candidate {
    std::uint64_t rank = 0;
    Index left = 0;
    Index span = 0;

    // Lower rank first; of equal ranks the leftmost, as a scan from the left finds it.
    bool operator>(const Candidate& other) const {
        return rank != other.rank ? rank > other.rank : left > other.left;
    }
};

// The pairs still to try, lowest first: those of the word's characters sorted
// once, and the pairs that merges made since in a heap. Most pairs are there
// from the start, and a sorted run is read in order where a heap of them
// would be walked top to bottom for each one taken.
template <class Index>
class Candidates {
public:
    // Room for every pair at once: reserving touches no memory, and growing
    // would copy what a long word has gathered, over and over.
    explicit Candidates(std::size_t pairs) {
        initial_.reserve(pairs);
        made_.reserve(pairs);
    }

    std::vector<Candidate<Index>>& initial() { return initial_; }
    void sort_initial() {
        std::sort(initial_.begin(), initial_.end(),
                  [](const auto& a, const auto& b) { return b > a; });
    }

    void push(Candidate<Index> candidate) {
        made_.push_back(candidate);
        std::push_heap(made_.begin(), made_.end(), std::greater<>());
    }

    bool empty() const { return next_ == initial_.size() && made_.empty(); }

    Candidate<Index> take() {
        if (next_ < initial_.size() && (made_.empty() || made_.front() > initial_[next_])) {
            return initial_[next_++];
        }
        std::pop_heap(made_.begin(), made_.end(), std::greater<>());
        const Candidate<Index> taken = made_.back();
        made_.pop_back();
        return taken;
    }

private:
    std::vector<Candidate<Index>> initial_;
    std::size_t next_ = 0;
    std::vector<Candidate<Index>> made_;
};

template <class Index>
std::vector<std::string_view> merge_with(const MergeRanks& ranks, std::string_view word) {
    PieceList<Index> pieces(word);
    Candidates<Index> candidates(pieces.count());
    // The pair that starts at `left`, when it has a rank.
    const auto find = [&](Index left) -> std::optional<Candidate<Index>> {
        const Index right = pieces.next(left);
        if (pieces.is_end(right)) {
            return std::nullopt;
        }
        const auto found = ranks.find(PieceView(pieces.text(left), pieces.text(right)));
        if (found == ranks.end()) {
            return std::nullopt;
        }
        return Candidate<Index>{found->second, left, pieces.bytes(left, pieces.next(right))};
    };
    if (!ranks.empty()) {
        for (Index i = 0; i + 1 < pieces.count(); ++i) {
            if (const auto pair = find(i)) {
                candidates.initial().push_back(*pair);
            }
        }
        candidates.sort_initial();
    }
    while (!candidates.empty()) {
        const Candidate<Index> best = candidates.take();
        const Index right = pieces.next(best.left);
        if (pieces.gone(best.left) || pieces.is_end(right) ||
            pieces.bytes(best.left, pieces.next(right)) != best.span) {
            continue;
        }
        pieces.merge(best.left);
        // Only the pairs that touch the widened piece are new.
        if (const Index before = pieces.previous(best.left); before != PieceList<Index>::none) {
            if (const auto pair = find(before)) {
                candidates.push(*pair);
            }
        }
        if (const auto pair = find(best.left)) {
            candidates.push(*pair);
        }
    }
    std::vector<std::string_view> merged;
    merged.reserve(pieces.count());
    for (Index i = 0; !pieces.is_end(i); i = pieces.next(i)) {
        merged.push_back(pieces.text(i));
    }
    return merged;
}

}  // namespace

std::vector<std::string_view> merge_pieces(const MergeRanks& ranks, std::string_view word) {
    // Two marks stay free: none and gone_mark.
    if (word.size() < std::numeric_limits<std::uint32_t>::max() - 2) {
        return merge_with<std::uint32_t>(ranks, word);
    }
    return merge_with<std::size_t>(ranks, word);
}

}  // namespace olix::translate
