#include <gtest/gtest.h>

#include "translate/detokenize.hpp"
#include "translate/tokenize.hpp"
#include "translate/tokenizer_file.hpp"

namespace olix::translate {
namespace {

using Ids = std::vector<std::int64_t>;
using Pieces = std::vector<std::string>;

#define MARK "\xE2\x96\x81"

// A small tokenizer as the model's file would hold it.
TokenTables tables_from(std::string_view json) {
    auto tables = parse_tokenizer_text(json);
    EXPECT_TRUE(tables);
    return tables ? std::move(*tables) : TokenTables{};
}

const TokenTables& sample() {
    static const TokenTables tables = tables_from(R"({
        "model": {
            "vocab": {"<unk>": 3, "</s>": 2, "__en__": 100, "__EN__": 101,
                      "▁": 10, "▁h": 11, "▁hi": 12, "a": 13, "b": 14, "▁a": 15, "ab": 16,
                      "!": 17, "▁x": 18, "é": 19},
            "merges": ["▁ h", "▁h i", "a b", "▁ a", "▁ x"]
        }})");
    return tables;
}

MergeRanks ranks(std::initializer_list<std::pair<MergePair, std::uint64_t>> entries) {
    MergeRanks result;
    for (const auto& [pair, rank] : entries) {
        result.emplace(pair, rank);
    }
    return result;
}

TEST(TranslateTokenize, MergeTakesTheLowestRankAndTheLeftmostOfEqualRanks) {
    struct Case {
        MergeRanks ranks;
        std::string word;
        Pieces pieces;
    };
    const Case cases[] = {
        {{}, MARK "ab", {MARK, "a", "b"}},
        {{}, MARK, {MARK}},
        {ranks({{{MARK, "a"}, 0}}), MARK "a", {MARK "a"}},
        // "b c" ranks lower than "a b", so "a" is left alone once "bc" formed.
        {ranks({{{"a", "b"}, 5}, {{"b", "c"}, 1}}), MARK "abc", {MARK, "a", "bc"}},
        // The same pair twice: the left one merges first, then "aa a" joins.
        {ranks({{{"a", "a"}, 0}}), MARK "aaa", {MARK, "aa", "a"}},
        {ranks({{{"a", "a"}, 0}, {{"aa", "a"}, 1}}), MARK "aaa", {MARK, "aaa"}},
        {ranks({{{"a", "a"}, 0}, {{"aa", "aa"}, 1}}), MARK "aaaa", {MARK, "aaaa"}},
        // Merges never reach across what has not been formed.
        {ranks({{{MARK, "ab"}, 0}, {{"a", "b"}, 1}}), MARK "ab", {MARK "ab"}},
        {ranks({{{MARK "a", "b"}, 0}, {{"a", "b"}, 1}}), MARK "ab", {MARK, "ab"}},
        // Multi-byte characters are single pieces.
        {ranks({{{"é", "!"}, 0}}), MARK "é!", {MARK, "é!"}},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(bpe_merge_word(test.ranks, test.word), test.pieces) << test.word;
    }
}

TEST(TranslateTokenize, EncodeSplitsAtEveryKindOfWhiteSpaceOnly) {
    struct Case {
        std::string text;
        Ids ids;
    };
    const Case cases[] = {
        {"hi", {100, 12, 2}},
        {"  hi\t\n ab  ", {100, 12, 10, 16, 2}},
        {"hi   hi", {100, 12, 12, 2}},
        {"hi\u00A0hi", {100, 12, 12, 2}},
        {"hi\u3000hi", {100, 12, 12, 2}},
        {"hi\u2028hi\u0085hi", {100, 12, 12, 12, 2}},
        {"hi\u200Bhi", {100, 12, 3, 3, 3, 2}},  // one word: ▁hi, U+200B, h, i
        {"hi!", {100, 12, 17, 2}},
        {"a", {100, 15, 2}},
        {"x", {100, 18, 2}},
        {"h", {100, 11, 2}},
        {"zz", {100, 10, 3, 3, 2}},  // unknown letters take "<unk>"
        {"", {100, 2}},
        {" \t\r\n\u3000 ", {100, 2}},
    };
    for (const Case& test : cases) {
        const auto ids = encode_source(sample(), test.text, "en");
        ASSERT_TRUE(ids) << test.text;
        EXPECT_EQ(*ids, test.ids) << test.text;
    }
}

TEST(TranslateTokenize, LanguageCodesAreUsedExactlyAndRefusedBeforeTheText) {
    EXPECT_EQ(encode_source(sample(), "hi", "EN").value(), (Ids{101, 12, 2}));
    for (const char* code : {"de", "en ", "", "e"}) {
        const auto ids = encode_source(sample(), "hi", code);
        ASSERT_FALSE(ids) << code;
        EXPECT_EQ(ids.error().message(), std::string("Unknown language token: __") + code + "__");
    }
    EXPECT_EQ(language_token_id(sample().vocab, "en").value(), 100);
    EXPECT_EQ(language_token_id({}, "en").error().message(), "Unknown language token: __en__");
    EXPECT_EQ(language_token_id({{"__x__", 4294967295U}}, "x").value(), 4294967295LL);
}

TEST(TranslateTokenize, WithoutUnknownTokenAPieceWithoutIdIsLeftOut) {
    const TokenTables tables = tables_from(R"({
        "model": {"vocab": {"__en__": 0, "▁": 1, "b": 2}},
        "added_tokens": [{"content": "</s>", "id": 9}]})");
    EXPECT_EQ(encode_source(tables, "abc b", "en").value(), (Ids{0, 1, 2, 1, 2, 9}));
    // An invalid byte is a piece of its own; the pieces around it keep their ids.
    EXPECT_EQ(encode_source(tables,
                            "\xFF"
                            "b",
                            "en")
                  .value(),
              (Ids{0, 1, 2, 9}));
}

TEST(TranslateTokenize, SpecialTokensAreKnownByTheirFormAlone) {
    struct Case {
        std::string token;
        bool special;
    };
    const Case cases[] = {
        {"</s>", true},   {"<unk>", true}, {"<s>", true},         {"<>", true},
        {"__en__", true}, {"__", true},    {"___", true},         {"_", false},
        {"<", false},     {">", false},    {"<a", false},         {"__en", false},
        {"en__", false},  {"", false},     {MARK "hello", false}, {MARK "<s>", false},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(is_special_token(test.token), test.special) << test.token;
        const ReverseVocab reverse{{1, test.token}, {2, "x"}};
        EXPECT_EQ(skip_special_tokens(reverse, Ids{2, 1, 2}),
                  test.special ? "xx" : "x" + test.token + "x")
            << test.token;
    }
}

TEST(TranslateTokenize, DetokenisingDropsMissingIdsAndWrapsAt32Bits) {
    const ReverseVocab reverse{{5, "five"}, {7, "seven"}, {0, "zero"}, {4294967295U, "max"}};
    struct Case {
        Ids ids;
        std::string text;
    };
    const Case cases[] = {
        {{}, ""},
        {{5, 99, 7}, "fiveseven"},
        {{5, 5}, "fivefive"},
        {{(1LL << 32) + 5}, "five"},
        {{1LL << 32}, "zero"},
        {{-1}, "max"},
        {{99, 98}, ""},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(skip_special_tokens(reverse, test.ids), test.text);
    }
    EXPECT_EQ(skip_special_tokens({}, Ids{1, 2, 3}), "");
}

TEST(TranslateTokenize, DecodingTurnsMarksIntoBlanksAndTrimsTheEnds) {
    const TokenTables tables = tables_from(R"({"model": {"vocab": {
        "</s>": 2, "<unk>": 3, "__fr__": 4, "▁Bon": 5, "jour": 6, "▁": 7, "▁le": 8,
        "▁▁": 9, "\u00A0": 10, "x": 11}}})");
    struct Case {
        Ids ids;
        std::string text;
    };
    const Case cases[] = {
        {{}, ""},
        {{2, 3, 4}, ""},
        {{5, 6, 8, 2}, "Bonjour le"},
        {{4, 5, 3, 6, 99}, "Bonjour"},
        {{11, 7, 7, 11}, "x  x"},
        {{11, 9, 11}, "x  x"},
        {{10, 7, 11, 7, 10}, "x"},
        {{7, 7}, ""},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(decode_tokens(tables, test.ids), test.text);
    }
}

}  // namespace
}  // namespace olix::translate
