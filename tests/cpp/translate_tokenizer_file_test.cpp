#include <gtest/gtest.h>

#include <fstream>

#include "test_support.hpp"
#include "translate/tokenizer_file.hpp"

namespace olix::translate {
namespace {

TokenTables parse(std::string_view text) {
    auto tables = parse_tokenizer_text(text);
    EXPECT_TRUE(tables) << (tables ? "" : tables.error().message());
    return tables ? std::move(*tables) : TokenTables{};
}

std::uint64_t rank(const TokenTables& tables, std::string_view left, std::string_view right) {
    const auto found = tables.merge_ranks.find(PieceView(left, right));
    return found == tables.merge_ranks.end() ? UINT64_MAX : found->second;
}

TEST(TranslateTokenizerFile, OnlyNonNegativeIntegersBecomeIdsKeptAsTheirLow32Bits) {
    const TokenTables tables = parse(R"({"model": {"vocab": {
        "a": 5, "b": -1, "c": 2.0, "d": "7", "e": null, "f": 1e3, "g": true,
        "h": 18446744073709551616, "i": 4294967301, "j": [1], "k": -0}}})");
    EXPECT_EQ(tables.vocab, (Vocab{{"a", 5}, {"i", 5}}));
    EXPECT_EQ(tables.reverse_vocab.size(), 1U);
    EXPECT_EQ(tables.end_token_id, 2);
    EXPECT_TRUE(tables.merge_ranks.empty());
}

TEST(TranslateTokenizerFile, AddedTokensOverrideInOrderAndCountForTheEndId) {
    const TokenTables tables = parse(R"({
        "model": {"vocab": {"a": 5, "</s>": 3, "keep": 6}},
        "added_tokens": [
            {"content": "a", "id": 9},
            {"content": "x", "id": 9},
            {"content": "x", "id": 11},
            {"content": "neg", "id": -1},
            {"content": "str", "id": "9"},
            {"id": 12},
            "not an object",
            {"content": "", "id": 4},
            {"content": "</s>", "id": 7, "special": true}
        ]})");
    EXPECT_EQ(tables.vocab, (Vocab{{"a", 9}, {"x", 11}, {"", 4}, {"</s>", 7}, {"keep", 6}}));
    EXPECT_EQ(tables.end_token_id, 7);
    EXPECT_EQ(tables.reverse_vocab,
              (ReverseVocab{{9, "a"}, {11, "x"}, {4, ""}, {7, "</s>"}, {6, "keep"}}));
    EXPECT_FALSE(tables.reverse_vocab.contains(5));  // the replaced id of "a"
}

TEST(TranslateTokenizerFile, EndIdIsTwoWithoutEndTokenEvenWhenAnotherTextHoldsTwo) {
    EXPECT_EQ(parse(R"({"model": {"vocab": {"<pad>": 2, "</S>": 8}}})").end_token_id, 2);
    EXPECT_EQ(parse(R"({"model": {"vocab": {"</s>": 4294967295}}})").end_token_id, 4294967295);
}

TEST(TranslateTokenizerFile, MergeRanksCountEveryElementAndSplitAtTheFirstBlank) {
    const TokenTables tables = parse(R"({"model": {"merges": [
        "x y", "ab", 17, "p q", "x y", "a b c", "a ", " b", "", "tab\there", ["m", "n"]]}})");
    EXPECT_EQ(tables.merge_ranks.size(), 5U);
    EXPECT_EQ(rank(tables, "x", "y"), 4U);
    EXPECT_EQ(rank(tables, "p", "q"), 3U);
    EXPECT_EQ(rank(tables, "a", "b c"), 5U);
    EXPECT_EQ(rank(tables, "a", ""), 6U);
    EXPECT_EQ(rank(tables, "", "b"), 7U);
    EXPECT_EQ(rank(tables, "m", "n"), UINT64_MAX);
}

TEST(TranslateTokenizerFile, OtherLayoutsGiveEmptyTablesNotErrors) {
    for (const char* text : {"{}", "[]", "{}\n", " 7 ", R"({"model": []})",
                             R"({"model": {"vocab": [], "merges": {}}, "added_tokens": {}})",
                             R"({"model": {"merges": [["a", "b"], ["c", "d"]]}})"}) {
        const TokenTables tables = parse(text);
        EXPECT_TRUE(tables.vocab.empty()) << text;
        EXPECT_TRUE(tables.reverse_vocab.empty()) << text;
        EXPECT_TRUE(tables.merge_ranks.empty()) << text;
        EXPECT_EQ(tables.end_token_id, 2) << text;
    }
}

TEST(TranslateTokenizerFile, FileErrorsNameTheirStepOverTheirCause) {
    testing_support::TempHome home;
    const auto write = [&](std::string_view bytes) {
        std::ofstream(home.path() / "tokenizer.json", std::ios::binary) << bytes;
    };
    struct Case {
        std::optional<std::string_view> bytes;  // nothing: no file
        std::string outer;
    };
    const Case cases[] = {
        {std::nullopt, "reading tokenizer.json"},
        {"{\"model\": {\"vocab\": {\"\xC3\x28\": 1}}}", "reading tokenizer.json"},
        {"\xED\xA0\x80", "reading tokenizer.json"},  // a surrogate
        {"{} x", "parsing tokenizer.json"},
        {"{\"model\": ", "parsing tokenizer.json"},
        {"", "parsing tokenizer.json"},
        {"{} {}", "parsing tokenizer.json"},
    };
    for (const Case& test : cases) {
        std::filesystem::remove(home.path() / "tokenizer.json");
        if (test.bytes) {
            write(*test.bytes);
        }
        const auto tables = read_tokenizer_file(home.path());
        ASSERT_FALSE(tables) << test.outer;
        ASSERT_EQ(tables.error().chain().size(), 2U) << tables.error().message();
        EXPECT_EQ(tables.error().chain()[0], test.outer);
    }
    std::filesystem::remove(home.path() / "tokenizer.json");
    EXPECT_EQ(read_tokenizer_file(home.path()).error().message(),
              "reading tokenizer.json: No such file or directory (os error 2)");

    write(R"({"model": {"vocab": {"▁hi": 1}, "merges": ["▁ h"]}})");
    const auto tables = read_tokenizer_file(home.path());
    ASSERT_TRUE(tables);
    EXPECT_EQ(tables->vocab, (Vocab{{"\xE2\x96\x81hi", 1}}));
    EXPECT_EQ(rank(*tables, "\xE2\x96\x81", "h"), 0U);
}

TEST(TranslateTokenizerFile, ReverseVocabCopiesEveryIdAndKeepsOneWholeTextForASharedId) {
    EXPECT_TRUE(build_reverse_vocab({}).empty());
    Vocab vocab{{"one", 1}, {"uno", 1}, {"two", 2}, {"", 0}};
    const Vocab before = vocab;
    ReverseVocab reverse = build_reverse_vocab(vocab);
    EXPECT_EQ(reverse.size(), 3U);
    EXPECT_TRUE(reverse.at(1) == "one" || reverse.at(1) == "uno") << reverse.at(1);
    EXPECT_EQ(reverse.at(2), "two");
    EXPECT_EQ(reverse.at(0), "");
    reverse.at(2) = "changed";
    EXPECT_EQ(vocab, before);
}

}  // namespace
}  // namespace olix::translate
