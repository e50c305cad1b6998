#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bpe_reference.hpp"
#include "translate/bpe_merge.hpp"

namespace olix::translate {
namespace {

#define MARK "\xE2\x96\x81"

// Characters words are made of: one to four bytes, the word-start mark, and
// bytes that start no valid character (alone, or a sequence cut short).
const std::vector<std::string> alphabet{
    "a",  "b",    "c",    "d",        "e",   "_", "\xC3\xA9", "\xE6\x97\xA5", "\xF0\x9F\x98\x80",
    MARK, "\xFF", "\x80", "\xE2\x96", "\xC3"};

class Generator {
public:
    explicit Generator(std::uint64_t seed) : random_(seed) {}

    std::size_t below(std::size_t n) { return n == 0 ? 0 : random_() % n; }
    bool chance(std::size_t in) { return below(in) == 0; }

    std::string word(std::size_t max_length) {
        std::string text;
        const std::size_t length = below(max_length + 1);
        // A few letters only, so that pairs repeat and merges meet.
        const std::size_t letters = 1 + below(alphabet.size());
        for (std::size_t i = 0; i < length; ++i) {
            text += alphabet[below(letters)];
        }
        return text;
    }

    std::string run(std::size_t max_length) {
        std::string text;
        const std::string& letter = alphabet[below(alphabet.size())];
        for (std::size_t i = 1 + below(max_length); i > 0; --i) {
            text += letter;
        }
        return text;
    }

private:
    std::mt19937_64 random_;
};

// The characters of a word as the merging splits it.
std::vector<std::string> characters(std::string_view word) {
    std::vector<std::string> pieces;
    for (std::size_t at = 0; at < word.size();) {
        const std::size_t length = next_character(word, at).length;
        pieces.emplace_back(word.substr(at, length));
        at += length;
    }
    return pieces;
}

// Merges that build `word` up, one random adjacent pair at a time: ranks in
// the order the pairs were made (as a trained table holds them), or drawn from
// a small range, so that different pairs share a rank and orders cross.
void add_merges_of(Generator& random, MergeRanks& ranks, std::string_view word, bool ordered,
                   std::uint64_t& next_rank) {
    std::vector<std::string> pieces = characters(word);
    while (pieces.size() > 1 && !random.chance(8)) {
        const std::size_t i = random.below(pieces.size() - 1);
        const std::uint64_t rank = ordered ? next_rank++ : random.below(12);
        ranks.insert_or_assign(MergePair{pieces[i], pieces[i + 1]}, rank);
        pieces[i] += pieces[i + 1];
        pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    }
}

struct Table {
    MergeRanks ranks;
    std::vector<std::string> source_words;  // words whose merges the table holds
};

Table random_table(Generator& random) {
    Table table;
    std::uint64_t next_rank = 0;
    const bool ordered = !random.chance(3);
    for (std::size_t i = random.below(12); i > 0; --i) {
        std::string word = (random.chance(2) ? MARK : "") + random.word(10);
        add_merges_of(random, table.ranks, word, ordered, next_rank);
        table.source_words.push_back(std::move(word));
    }
    // Pairs no word need ever form, empty pieces among them.
    for (std::size_t i = random.below(10); i > 0; --i) {
        table.ranks.insert_or_assign(MergePair{random.word(2), random.word(2)},
                                     ordered ? next_rank++ : random.below(12));
    }
    return table;
}

std::string shown(std::string_view text) {
    std::string out;
    for (const unsigned char c : text) {
        if (c < 0x20 || c >= 0x7F) {
            static constexpr char hex[] = "0123456789ABCDEF";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 0xF];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// How much merging the words met, so that the table is known to reach it.
struct Seen {
    std::size_t words = 0;
    std::size_t merged = 0;     // at least one merge
    std::size_t one_piece = 0;  // of several characters, merged to one piece

    void add(std::string_view word, std::size_t pieces) {
        const std::size_t count = characters(word).size();
        ++words;
        merged += pieces < count ? 1 : 0;
        one_piece += count > 1 && pieces == 1 ? 1 : 0;
    }
};

void expect_same_pieces(const MergeRanks& ranks, std::string_view word, std::string_view what,
                        Seen* seen = nullptr) {
    const std::vector<std::string_view> expected = reference::merge_pieces(ranks, word);
    const std::vector<std::string_view> pieces = merge_pieces(ranks, word);
    if (seen != nullptr) {
        seen->add(word, pieces.size());
    }
    ASSERT_EQ(pieces, expected) << what << ": word \"" << shown(word) << "\"";
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // Views into the word, in order, covering it.
        ASSERT_EQ(pieces[i].data(),
                  i == 0 ? word.data() : pieces[i - 1].data() + pieces[i - 1].size());
    }
}

TEST(TranslateBpeMerge, GivesThePiecesOfTheFullRescanOnGeneratedTablesAndWords) {
    Seen seen;
    for (std::uint64_t seed = 1; seed <= 500; ++seed) {
        Generator random(seed);
        const Table table = random_table(random);
        std::vector<std::string> cases{"", MARK, "a", "\xFF"};
        for (const std::string& source : table.source_words) {
            cases.push_back(source);  // merges to one piece, or nearly
            cases.push_back(MARK + source + source);
        }
        for (int i = 0; i < 60; ++i) {
            cases.push_back(MARK + random.word(random.chance(10) ? 200 : 24));
        }
        for (int i = 0; i < 10; ++i) {
            cases.push_back(MARK + random.run(60));
        }
        for (int i = 0; i < 10 && !table.source_words.empty(); ++i) {
            std::string joined = MARK;
            for (std::size_t k = 1 + random.below(6); k > 0; --k) {
                joined += table.source_words[random.below(table.source_words.size())];
            }
            cases.push_back(std::move(joined));
        }
        for (const std::string& word : cases) {
            expect_same_pieces(table.ranks, word, "table " + std::to_string(seed), &seen);
        }
    }
    EXPECT_GT(seen.words, 45'000u);
    EXPECT_GT(seen.merged, seen.words / 3);
    EXPECT_GT(seen.one_piece, 1'000u);
}

MergeRanks ranks_of(std::initializer_list<std::pair<MergePair, std::uint64_t>> entries) {
    MergeRanks result;
    for (const auto& [pair, rank] : entries) {
        result.insert_or_assign(pair, rank);
    }
    return result;
}

std::string repeated(std::string_view part, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) {
        text += part;
    }
    return text;
}

TEST(TranslateBpeMerge, GivesThePiecesOfTheFullRescanOnLongWords) {
    MergeRanks doubling;
    std::string piece = "a";
    for (std::uint64_t rank = 0; rank < 12; ++rank) {
        doubling.insert_or_assign(MergePair{piece, piece}, rank);
        piece += piece;
    }
    struct Case {
        std::string name;
        MergeRanks ranks;
        std::string word;
    };
    const Case cases[] = {
        {"one pair repeated", ranks_of({{{"a", "a"}, 0}}), MARK + repeated("a", 2001)},
        {"doubling to one piece", doubling, repeated("a", 2048)},
        {"doubling, one left over", doubling, MARK + repeated("a", 2047)},
        {"alternating, equal ranks", ranks_of({{{"a", "b"}, 3}, {{"b", "a"}, 3}}),
         repeated("ab", 1000) + "a"},
        {"alternating, crossing ranks",
         ranks_of({{{"b", "a"}, 0}, {{"a", "b"}, 1}, {{"ba", "ba"}, 2}, {{"a", "ba"}, 3}}),
         MARK + repeated("ab", 1000)},
        {"the mark first", ranks_of({{{MARK, "a"}, 0}, {{MARK "a", "a"}, 1}, {{"a", "a"}, 2}}),
         MARK + repeated("a", 1500)},
        {"marks throughout", ranks_of({{{MARK, MARK}, 0}, {{MARK MARK, "x"}, 1}}),
         repeated(MARK MARK "x", 700)},
        {"invalid bytes", ranks_of({{{"\xFF", "\xFF"}, 1}, {{"\xFF\xFF", "a"}, 0}}),
         repeated("\xFF\xFF"
                  "a\xFF",
                  600)},
    };
    for (const Case& test : cases) {
        expect_same_pieces(test.ranks, test.word, test.name);
    }
}

}  // namespace
}  // namespace olix::translate
