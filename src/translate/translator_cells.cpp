#include "translate/translator_cells.hpp"

#include "translate/translation.hpp"

namespace olix::translate {

OnceCell<TranslatorHome> TRANSLATOR_DIR;
ModelCell<Translator> TRANSLATOR;

namespace {

Result<Translator> load_from_home(const TranslatorHome& home) {
    return load_translator(home.models_dir, home.source);
}

}  // namespace

void record_translator_dir(const std::filesystem::path& models_dir,
                           const TranslatorSource& source) {
    TRANSLATOR_DIR.set(TranslatorHome{models_dir, source});
}

Result<> preload_translator(const std::filesystem::path& models_dir,
                            const TranslatorSource& source) {
    return preload_into<Translator>(TRANSLATOR_DIR, TRANSLATOR, load_from_home,
                                    TranslatorHome{models_dir, source});
}

Result<std::string> translate(std::string_view text, std::string_view source_lang,
                              std::string_view target_lang) {
    return translate_through<Translator>(TRANSLATOR_DIR, TRANSLATOR, load_from_home,
                                         run_translation, text, source_lang, target_lang);
}

void when_translator_loaded(StartJob start, std::move_only_function<void(TranslatorLoad)> then) {
    when_model_loaded<Translator>(TRANSLATOR_DIR, TRANSLATOR, load_from_home, std::move(start),
                                  std::move(then));
}

Result<std::string> translate_after_load(const TranslatorLoad& loaded, std::string_view text,
                                         std::string_view source_lang,
                                         std::string_view target_lang) {
    return translate_loaded<Translator>(TRANSLATOR_DIR, loaded, run_translation, text, source_lang,
                                        target_lang);
}

}  // namespace olix::translate
