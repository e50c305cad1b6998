#pragma once
// The files around the generated translator models: the tokenizer whose ids
// they were made for, and a models directory that holds one generated pair.

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

namespace olix::testing_support {

// Text padded with blanks to at least 1024 bytes, so that loading takes the
// file for whole and fetches nothing.
inline std::string whole(const std::string& text) {
    return text + std::string(text.size() < 1100 ? 1100 - text.size() : 0, ' ');
}

inline void write_whole(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path) << whole(text);
}

// The ids the generated models were made for.
inline nlohmann::json translator_tokenizer() {
    using nlohmann::json;
    const std::string mark = "\u2581";
    json vocab = {{"<s>", 0},           {"<pad>", 1},           {"</s>", 2},
                  {"<unk>", 3},         {mark + "hello", 7},    {mark + "world", 8},
                  {mark + "good", 9},   {mark + "morning", 10}, {mark + "bonjour", 11},
                  {mark + "le", 12},    {mark + "monde", 13},   {mark + "bon", 14},
                  {mark + "matin", 15}, {mark + "la", 16}};
    // Each source word is merged whole, one character after another.
    json merges = json::array();
    for (const std::string word : {"hello", "world", "good", "morning"}) {
        std::string left = mark;
        for (const char c : word) {
            merges.push_back(left + " " + std::string(1, c));
            left += c;
        }
    }
    json added = json::array({{{"id", 4}, {"content", "__en__"}},
                              {{"id", 5}, {"content", "__fr__"}},
                              {{"id", 6}, {"content", "__de__"}}});
    return {{"model", {{"vocab", vocab}, {"merges", merges}}}, {"added_tokens", added}};
}

inline const char* translator_config = R"({"eos_token_id": 2})";

// Fills `model_dir` (a models directory's "m2m100") with the generated pair
// `from` and the tokenizer; the configuration only when `with_config`.
inline void write_translator_files(const std::filesystem::path& from,
                                   const std::filesystem::path& model_dir, bool with_config) {
    namespace fs = std::filesystem;
    fs::create_directories(model_dir);
    for (const char* name : {"encoder.onnx", "decoder.onnx"}) {
        fs::copy_file(from / name, model_dir / name, fs::copy_options::overwrite_existing);
    }
    write_whole(model_dir / "tokenizer.json", translator_tokenizer().dump());
    if (with_config) {
        write_whole(model_dir / "config.json", translator_config);
    }
}

}  // namespace olix::testing_support
