#pragma once
// The two process-wide cells every translation goes through: the recorded
// models directory and the loaded translator behind a mutex. Both are set at
// most once; the translator is loaded by the first caller that needs it, and
// callers that arrive during the load wait for it and take its outcome. A
// load that fails stores nothing, so the next caller tries again.
//
// The steps are templates over the model so that the locking and loading
// rules can be exercised without a runtime; the process-wide cells below are
// their one real use.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "common/error.hpp"
#include "common/log.hpp"
#include "common/once_cell.hpp"
#include "common/poison_mutex.hpp"
#include "common/text.hpp"
#include "common/try.hpp"
#include "translate/translator.hpp"

namespace olix::translate {

inline constexpr std::string_view not_initialized_text = "translate not initialized";
inline constexpr std::string_view lock_poisoned_text = "lock poisoned";
inline constexpr std::string_view load_failed_text = "Failed to load M2M100";

// The models directory, and where missing model files come from.
struct TranslatorHome {
    std::filesystem::path models_dir;
    TranslatorSource source;
};

template <class Model>
using ModelCell = OnceCell<std::unique_ptr<PoisonMutex<Model>>>;

template <class Model>
using ModelLoader = Result<Model> (*)(const TranslatorHome&);

// "lock poisoned"; the lock was already released by the refused attempt.
inline Error map_translator_poison_error() {
    return Error(std::string(lock_poisoned_text));
}

// Fills the model cell from `home` unless it is already filled. Callers that
// arrive during a load wait for it and share its outcome; a failed load is
// logged once and answered to each of them as "Failed to load M2M100" over
// its error, and the next caller after it loads again.
template <class Model>
Result<PoisonMutex<Model>*> init_translator_once(ModelCell<Model>& cell, ModelLoader<Model> load,
                                                 const TranslatorHome& home) {
    const auto fill = [&]() -> Result<std::unique_ptr<PoisonMutex<Model>>> {
        auto model = load(home);
        if (!model) {
            Error failed = std::move(model.error()).context(std::string(load_failed_text));
            log::error(log::target_translate, failed.message());
            return std::unexpected(std::move(failed));
        }
        return std::make_unique<PoisonMutex<Model>>(std::move(*model));
    };
    OLIX_TRY_AS(const std::unique_ptr<PoisonMutex<Model>>* const filled,
                cell.get_or_share_init(fill));
    return filled->get();
}

// Records the directory unless one is recorded, then loads from the one
// given here unless a model is loaded already. Fails when no model is loaded.
template <class Model>
Result<> preload_into(OnceCell<TranslatorHome>& dir, ModelCell<Model>& cell,
                      ModelLoader<Model> load, const TranslatorHome& home) {
    if (dir.get() == nullptr) {
        dir.set(home);
    }
    if (cell.get() != nullptr) {
        return {};
    }
    OLIX_TRY(init_translator_once(cell, load, home));
    return {};
}

// A translation through the cells: equal codes and blank texts come back
// unchanged without looking at anything; otherwise the recorded directory is
// required, the model is loaded on first use, and `work(model, text, source,
// target)` runs under the model's lock.
template <class Model, class Work>
Result<std::string> translate_through(OnceCell<TranslatorHome>& dir, ModelCell<Model>& cell,
                                      ModelLoader<Model> load, Work&& work, std::string_view text,
                                      std::string_view source_lang, std::string_view target_lang) {
    if (source_lang == target_lang || trim_white_space(text).empty()) {
        return std::string(text);
    }
    const TranslatorHome* home = dir.get();
    if (home == nullptr) {
        return fail(std::string(not_initialized_text));
    }
    OLIX_TRY_AS(PoisonMutex<Model>* const mutex, init_translator_once(cell, load, *home));
    auto guard = mutex->lock();
    if (!guard) {
        return std::unexpected(map_translator_poison_error());
    }
    // The guard is released when this returns, after the answer is made.
    return std::forward<Work>(work)(static_cast<const Model&>(**guard), text, source_lang,
                                    target_lang);
}

// The process-wide cells.
extern OnceCell<TranslatorHome> TRANSLATOR_DIR;
extern ModelCell<Translator> TRANSLATOR;

// Records the models directory for translations that load lazily; a directory
// recorded before stays.
void record_translator_dir(const std::filesystem::path& models_dir, const TranslatorSource& source);

// Records the directory as above and loads the translator from the one given
// here at once, unless it is loaded already. Blocks through the load,
// downloads included. A failed load has been logged and is answered.
Result<> preload_translator(const std::filesystem::path& models_dir,
                            const TranslatorSource& source = TranslatorSource{});

// The text in the target language; see translate_through.
Result<std::string> translate(std::string_view text, std::string_view source_lang,
                              std::string_view target_lang);

}  // namespace olix::translate
