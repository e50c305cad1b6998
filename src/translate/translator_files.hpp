#pragma once
// The four files of the translation model in the models directory's "m2m100"
// folder: fetched when missing, fetched again when too short to be whole, and
// the start id read from the model configuration.

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.hpp"

namespace olix::translate {

inline constexpr std::string_view translator_subdir = "m2m100";

// A present file shorter than this is a broken download.
inline constexpr std::uintmax_t min_model_file_bytes = 1024;

// The start id when the configuration has no usable "eos_token_id".
inline constexpr std::int64_t default_decoder_start_id = 2;

struct TranslatorFile {
    std::string_view remote;  // under the download base
    std::string_view local;   // in the model directory
};

inline constexpr std::array<TranslatorFile, 4> translator_files{{
    {"onnx/encoder_model_quantized.onnx", "encoder.onnx"},
    {"onnx/decoder_model_quantized.onnx", "decoder.onnx"},
    {"tokenizer.json", "tokenizer.json"},
    {"config.json", "config.json"},
}};

// Where the files come from. The hub's root (HTTPS, ending in "/") and the
// repository owner are settings; the rest of the address is fixed.
struct TranslatorSource {
    // The public hub's ONNX export of the model, under the names above.
    std::string hub_url = "https://huggingface.co/";
    std::string owner = "Xenova";
    std::string ca_file;
    // A server that does not connect, or stalls, this long ends the download.
    long timeout_seconds = 30;
    // Pins by local name. Every download is also checked against the digest
    // its server states, where it states one (large files do).
    std::map<std::string, std::string, std::less<>> sha256;

    // hub_url + owner + "/m2m100_418M/resolve/main"
    std::string download_base() const;
    std::optional<std::string> pin_of(std::string_view local) const;
};

// Creates the model directory, removes files shorter than the limit and
// downloads every missing one, in table order; the first failed download ends
// it with that download's error.
Result<> ensure_translator_files(const std::filesystem::path& model_dir,
                                 const TranslatorSource& source);

// "eos_token_id" of "config.json" in the model directory, or 2 when it is no
// integer in the signed 64-bit range. An unreadable file or text that is not
// one JSON document fails.
Result<std::int64_t> read_decoder_start_id(const std::filesystem::path& model_dir);

// The same from the file's text.
Result<std::int64_t> parse_decoder_start_id(std::string_view text);

}  // namespace olix::translate
