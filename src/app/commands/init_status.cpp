// The start-up status the page polls: the phase while the preparation runs,
// then "ready" or "failed: " and why.

#include "app/commands.hpp"
#include "app/model_preparation.hpp"
#include "common/json_writer.hpp"
#include "speech/state.hpp"

namespace olix::commands {

Reply init_status(shell::App& app, const shell::Args&) {
    const std::shared_ptr<ModelPreparation> preparation = app.state().get<ModelPreparation>();
    // The end first: whoever sees it set sees all the preparation wrote before.
    const bool ended = preparation != nullptr && preparation->ended.load(std::memory_order_acquire);
    const PreparationFacts facts{
        speech::INIT_STATUS.load(),
        speech::INIT_DONE.load(std::memory_order_acquire),
        speech::PREPARATION_PROBLEM.get(),
        ended,
        preparation != nullptr ? preparation->translator_problem.get() : nullptr,
    };
    return JsonWriter().string(preparation_status(facts)).take();
}

}  // namespace olix::commands
