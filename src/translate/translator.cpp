#include "translate/translator.hpp"

#include "common/log.hpp"
#include "translate/tokenizer_file.hpp"

namespace olix::translate {

Result<Translator> load_translator(const std::filesystem::path& models_dir,
                                   const TranslatorSource& source) {
    const std::filesystem::path model_dir = models_dir / translator_subdir;
    if (auto files = ensure_translator_files(model_dir, source); !files) {
        return std::unexpected(std::move(files.error()));
    }
    // The configuration is read before the tokenizer is opened.
    auto start_id = read_decoder_start_id(model_dir);
    if (!start_id) {
        return std::unexpected(std::move(start_id.error()));
    }
    auto tokens = read_tokenizer_file(model_dir);
    if (!tokens) {
        return std::unexpected(std::move(tokens.error()));
    }
    auto encoder = inference::create_session(model_dir / "encoder.onnx");
    if (!encoder) {
        return std::unexpected(std::move(encoder.error()).context("encoder"));
    }
    auto decoder = inference::create_session(model_dir / "decoder.onnx");
    if (!decoder) {
        return std::unexpected(std::move(decoder.error()).context("decoder"));
    }
    if (log::enabled(log::Level::Info)) {
        log::info(log::target_translate, "M2M100 loaded");
    }
    return Translator{std::move(*encoder), std::move(*decoder), std::move(*tokens), *start_id};
}

}  // namespace olix::translate
