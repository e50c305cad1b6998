#include "translate/tokenizer_file.hpp"

#include <nlohmann/json.hpp>
#include <string>

#include "common/file.hpp"
#include "common/text.hpp"
#include "common/try.hpp"

namespace olix::translate {

namespace {

using nlohmann::json;

// A JSON number written as a non-negative integer that fits in 64 bits, kept
// as its low 32 bits; anything else is no id.
std::optional<std::uint32_t> token_id(const json& value) {
    if (!value.is_number_unsigned()) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(value.get<std::uint64_t>());
}

const json* member(const json& object, const char* name) {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

void add_model_vocab(const json& document, Vocab& vocab) {
    const json* model = member(document, "model");
    const json* entries = model != nullptr ? member(*model, "vocab") : nullptr;
    if (entries == nullptr || !entries->is_object()) {
        return;
    }
    for (const auto& [text, value] : entries->items()) {
        if (const auto id = token_id(value)) {
            vocab.insert_or_assign(text, *id);
        }
    }
}

// Added tokens come after the model's vocabulary and win over it.
void add_added_tokens(const json& document, Vocab& vocab) {
    const json* tokens = member(document, "added_tokens");
    if (tokens == nullptr || !tokens->is_array()) {
        return;
    }
    for (const json& token : *tokens) {
        const json* content = member(token, "content");
        const json* id_value = member(token, "id");
        if (content == nullptr || !content->is_string() || id_value == nullptr) {
            continue;
        }
        if (const auto id = token_id(*id_value)) {
            vocab.insert_or_assign(content->get<std::string>(), *id);
        }
    }
}

// A merge's rank is its position among all elements, skipped ones included.
MergeRanks read_merge_ranks(const json& document) {
    MergeRanks ranks;
    const json* model = member(document, "model");
    const json* merges = model != nullptr ? member(*model, "merges") : nullptr;
    if (merges == nullptr || !merges->is_array()) {
        return ranks;
    }
    std::uint64_t position = 0;
    for (const json& merge : *merges) {
        const std::uint64_t rank = position++;
        if (!merge.is_string()) {
            continue;
        }
        const std::string& text = merge.get_ref<const std::string&>();
        const std::size_t blank = text.find(' ');
        if (blank == std::string::npos) {
            continue;
        }
        ranks.insert_or_assign(MergePair{text.substr(0, blank), text.substr(blank + 1)}, rank);
    }
    return ranks;
}

}  // namespace

ReverseVocab build_reverse_vocab(const Vocab& vocab) {
    ReverseVocab reverse;
    if (!vocab.empty()) {
        reverse.reserve(vocab.size());
    }
    for (const auto& [text, id] : vocab) {
        reverse.insert_or_assign(id, text);
    }
    return reverse;
}

Result<TokenTables> parse_tokenizer_text(std::string_view text) {
    json document;
    try {
        document = json::parse(text);
    } catch (const json::exception& error) {
        return std::unexpected(Error(error.what()).context("parsing tokenizer.json"));
    }
    TokenTables tables;
    add_model_vocab(document, tables.vocab);
    add_added_tokens(document, tables.vocab);
    if (const auto end = tables.vocab.find(std::string_view("</s>")); end != tables.vocab.end()) {
        tables.end_token_id = static_cast<std::int64_t>(end->second);
    }
    tables.reverse_vocab = build_reverse_vocab(tables.vocab);
    tables.merge_ranks = read_merge_ranks(document);
    return tables;
}

// The tokenizer of a large vocabulary runs to megabytes.
constexpr std::size_t tokenizer_file_bytes = std::size_t{64} << 20;

Result<TokenTables> read_tokenizer_file(const std::filesystem::path& model_dir) {
    OLIX_TRY_AS(const std::string text,
                read_utf8_file(model_dir / tokenizer_file_name, tokenizer_file_bytes),
                "reading tokenizer.json");
    return parse_tokenizer_text(text);
}

}  // namespace olix::translate
