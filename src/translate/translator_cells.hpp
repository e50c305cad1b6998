#pragma once
// The two process-wide cells every translation goes through: the recorded
// models directory and the loaded translator behind a mutex. Both are set at
// most once; the translator is loaded by the first caller that needs it, and
// callers that arrive during the load wait for it, or are handed its outcome
// when it ends, and take that outcome. A load that fails stores nothing, so
// the next caller tries again.
//
// The steps are templates over the model so that the locking and loading
// rules can be exercised without a runtime; the process-wide cells below are
// their one real use.

#include <filesystem>
#include <functional>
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

// The loaded model behind its mutex, or why there is none.
template <class Model>
using ModelLoad = Result<PoisonMutex<Model>*>;

// The initialiser of the model cell; a failure is logged here, once per load.
template <class Model>
Result<std::unique_ptr<PoisonMutex<Model>>> load_model(ModelLoader<Model> load,
                                                       const TranslatorHome& home) {
    auto model = load(home);
    if (!model) {
        Error failed = std::move(model.error()).context(std::string(load_failed_text));
        log::error(log::target_translate, failed.message());
        return std::unexpected(std::move(failed));
    }
    return std::make_unique<PoisonMutex<Model>>(std::move(*model));
}

// Fills the model cell from `home` unless it is already filled. Callers that
// arrive during a load wait for it and share its outcome; a failed load is
// logged once and answered to each of them as "Failed to load M2M100" over
// its error, and the next caller after it loads again.
template <class Model>
ModelLoad<Model> init_translator_once(ModelCell<Model>& cell, ModelLoader<Model> load,
                                      const TranslatorHome& home) {
    OLIX_TRY_AS(const std::unique_ptr<PoisonMutex<Model>>* const filled,
                cell.get_or_share_init([&] { return load_model<Model>(load, home); }));
    return filled->get();
}

// The same without waiting for the load: `then` is handed the model, or why
// there is none, at once when it is loaded or no directory is recorded, else
// when the load in progress ends or the one started here through `start`
// (given a job, it answers whether it could run it). Each caller that
// arrives during a load holds nothing while it lasts and shares its outcome.
template <class Model, class Start>
void when_model_loaded(OnceCell<TranslatorHome>& dir, ModelCell<Model>& cell,
                       ModelLoader<Model> load, Start&& start,
                       std::move_only_function<void(ModelLoad<Model>)> then) {
    const TranslatorHome* home = dir.get();
    if (home == nullptr) {
        then(fail(std::string(not_initialized_text)));
        return;
    }
    using Outcome = typename ModelCell<Model>::Outcome;
    cell.when_initialised([load, home = *home] { return load_model<Model>(load, home); },
                          std::forward<Start>(start),
                          [then = std::move(then)](const Outcome& outcome) mutable {
                              if (!outcome) {
                                  then(std::unexpected(outcome.error()));
                              } else {
                                  then((*outcome)->get());
                              }
                          });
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

// A translation: equal codes and blank texts come back unchanged without
// looking at anything; otherwise the recorded directory is required,
// `model(home)` gives the model, and `work(model, text, source, target)`
// runs under the model's lock.
template <class Model, class GetModel, class Work>
Result<std::string> translate_with(OnceCell<TranslatorHome>& dir, GetModel&& model, Work&& work,
                                   std::string_view text, std::string_view source_lang,
                                   std::string_view target_lang) {
    if (source_lang == target_lang || trim_white_space(text).empty()) {
        return std::string(text);
    }
    const TranslatorHome* home = dir.get();
    if (home == nullptr) {
        return fail(std::string(not_initialized_text));
    }
    OLIX_TRY_AS(PoisonMutex<Model>* const mutex, std::forward<GetModel>(model)(*home));
    auto guard = mutex->lock();
    if (!guard) {
        return std::unexpected(map_translator_poison_error());
    }
    // The guard is released when this returns, after the answer is made.
    return std::forward<Work>(work)(static_cast<const Model&>(**guard), text, source_lang,
                                    target_lang);
}

// A translation through the cells, the model loaded on first use.
template <class Model, class Work>
Result<std::string> translate_through(OnceCell<TranslatorHome>& dir, ModelCell<Model>& cell,
                                      ModelLoader<Model> load, Work&& work, std::string_view text,
                                      std::string_view source_lang, std::string_view target_lang) {
    const auto force = [&](const TranslatorHome& home) {
        return init_translator_once(cell, load, home);
    };
    return translate_with<Model>(dir, force, std::forward<Work>(work), text, source_lang,
                                 target_lang);
}

// A translation that has waited for the load: the same, with the load's
// outcome in place of the cell, so a failed load is answered, not tried again.
template <class Model, class Work>
Result<std::string> translate_loaded(OnceCell<TranslatorHome>& dir, const ModelLoad<Model>& loaded,
                                     Work&& work, std::string_view text,
                                     std::string_view source_lang, std::string_view target_lang) {
    const auto given = [&](const TranslatorHome&) { return loaded; };
    return translate_with<Model>(dir, given, std::forward<Work>(work), text, source_lang,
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

using TranslatorLoad = ModelLoad<Translator>;
using StartJob = std::move_only_function<Result<>(std::move_only_function<void()>)>;

// Hands `then` the translator, or why there is none, without waiting for its
// load; see when_model_loaded.
void when_translator_loaded(StartJob start, std::move_only_function<void(TranslatorLoad)> then);

// The text in the target language once the load has ended; see translate_loaded.
Result<std::string> translate_after_load(const TranslatorLoad& loaded, std::string_view text,
                                         std::string_view source_lang,
                                         std::string_view target_lang);

}  // namespace olix::translate
