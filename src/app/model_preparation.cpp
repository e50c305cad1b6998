#include "app/model_preparation.hpp"

#include <chrono>
#include <system_error>
#include <thread>
#include <utility>

#include "common/answer_texts.hpp"
#include "common/log.hpp"
#include "common/panic.hpp"
#include "common/try.hpp"
#include "shell/app.hpp"
#include "shell/page_up.hpp"
#include "shell/paths.hpp"
#include "speech/bundled_files.hpp"
#include "speech/init.hpp"
#include "speech/state.hpp"
#include "translate/translator_cells.hpp"
#include "translate/translator_settings.hpp"

namespace olix {

std::string preparation_status(const PreparationFacts& facts) {
    if (!facts.ended) {
        return std::string(speech::init_phase_text(facts.phase));
    }
    if (!facts.speech_loaded) {
        const std::string why =
            facts.speech_problem != nullptr ? *facts.speech_problem : "no speech model";
        return std::string(answer_texts::failed) + why;
    }
    if (facts.translator_problem != nullptr) {
        return std::string(answer_texts::failed) + *facts.translator_problem;
    }
    return std::string(answer_texts::ready);
}

Result<std::filesystem::path> models_dir(const shell::App& app) {
    OLIX_TRY_AS(const std::filesystem::path data, app.app_data_dir());
    return data / "models";
}

void init_audio_thread(std::filesystem::path models, inference::ModelSource source) {
    speech::init(models, source, speech::bundled_files());
}

// The built-in model server, or the one the user's models.json names.
inference::ModelSource model_source(const shell::App& app) {
    auto config = shell::app_config_dir(app.context().identifier);
    return config ? inference::load_model_source(*config / "models.json")
                  : inference::built_in_model_source();
}

namespace {

constexpr std::chrono::milliseconds page_up_wait = std::chrono::seconds(5);

// The preparation copies and checks the runtime library, starts the sound
// system and loads the gate: on two cores that would slow the start of the
// page. It waits until the page watches the clipboard, or a few seconds where
// no page ever does.
void wait_for_page(const std::shared_ptr<shell::PageUp>& up) {
    if (up) {
        up->wait(page_up_wait);
    }
}

// The speech side only; the translator loads on the first translation.
void prepare_speech(std::shared_ptr<shell::PageUp> up, std::filesystem::path models,
                    inference::ModelSource source, std::shared_ptr<ModelPreparation> preparation) {
    wait_for_page(up);
    init_audio_thread(std::move(models), std::move(source));
    preparation->ended.store(true, std::memory_order_release);
}

// The fuller preparation: the speech side, then the translator, with the
// phases that init_status reports. It reaches ready only with both models
// loaded; a model that failed is logged and told to init_status instead.
void prepare_all_models(std::shared_ptr<shell::PageUp> up, std::filesystem::path models,
                        inference::ModelSource source, translate::TranslatorSource translator,
                        std::shared_ptr<ModelPreparation> preparation) {
    wait_for_page(up);
    speech::INIT_STATUS.store(speech::InitPhase::downloading_models);
    speech::init(models, source, speech::bundled_files());
    speech::INIT_STATUS.store(speech::InitPhase::loading_translator);
    const Result<> translator_loaded = translate::preload_translator(models, translator);
    if (!translator_loaded) {
        preparation->translator_problem.set(translator_loaded.error().message());
    }
    const bool all_loaded = translator_loaded && speech::INIT_DONE.load(std::memory_order_acquire);
    if (all_loaded) {
        speech::INIT_STATUS.store(speech::InitPhase::ready);
    }
    preparation->ended.store(true, std::memory_order_release);
    if (all_loaded) {
        log::info(log::target_app, "All models ready");
    } else {
        log::warn(log::target_app, "Model preparation ended with a model missing");
    }
}

// The translator's settings from the same user file as the model server's.
translate::TranslatorSettings translator_settings(const shell::App& app,
                                                  const inference::ModelSource& source) {
    auto config = shell::app_config_dir(app.context().identifier);
    return config ? translate::load_translator_settings(*config / "models.json", source)
                  : translate::built_in_translator_settings(source);
}

}  // namespace

Result<> setup_models(shell::App& app) {
    auto models = models_dir(app);
    if (!models) {
        panic(models.error().message());
    }
    inference::ModelSource source = model_source(app);
    translate::TranslatorSettings translator = translator_settings(app, source);
    // Recorded before any command can run, so a translation loads lazily.
    translate::record_translator_dir(*models, translator.source);
    speech::record_model_paths(*models, source);
    std::shared_ptr<shell::PageUp> up = app.state().get<shell::PageUp>();
    std::shared_ptr<ModelPreparation> preparation = app.state().get<ModelPreparation>();
    if (!preparation) {
        preparation = std::make_shared<ModelPreparation>();
    }
    try {
        if (translator.preload) {
            std::thread(prepare_all_models, std::move(up), std::move(*models), std::move(source),
                        std::move(translator.source), std::move(preparation))
                .detach();
        } else {
            std::thread(prepare_speech, std::move(up), std::move(*models), std::move(source),
                        std::move(preparation))
                .detach();
        }
    } catch (const std::system_error&) {
        panic("failed to spawn thread");
    }
    return {};
}

}  // namespace olix
