#include "translate/translator.hpp"

#include "common/log.hpp"
#include "common/try.hpp"
#include "translate/tokenizer_file.hpp"

namespace olix::translate {

Result<Translator> load_translator(const std::filesystem::path& models_dir,
                                   const TranslatorSource& source) {
    const std::filesystem::path model_dir = models_dir / translator_subdir;
    OLIX_TRY(ensure_translator_files(model_dir, source));
    // The configuration is read before the tokenizer is opened.
    OLIX_TRY_AS(const std::int64_t start_id, read_decoder_start_id(model_dir));
    OLIX_TRY_AS(TokenTables tokens, read_tokenizer_file(model_dir));
    OLIX_TRY_AS(inference::Session encoder, inference::create_session(model_dir / "encoder.onnx"),
                "encoder");
    OLIX_TRY_AS(inference::Session decoder, inference::create_session(model_dir / "decoder.onnx"),
                "decoder");
    if (log::enabled(log::Level::Info)) {
        log::info(log::target_translate, "M2M100 loaded");
    }
    return Translator{std::move(encoder), std::move(decoder), std::move(tokens), start_id};
}

}  // namespace olix::translate
