#include "lib/model_preparation.hpp"

#include "lib/command_dispatcher.hpp"

namespace olix {

std::string preparation_status(const PreparationFacts& facts) {
    if (!facts.ended) {
        return std::string(init_status_text(facts.phase));
    }
    if (!facts.speech_loaded) {
        return "failed: " + (facts.speech_problem != nullptr ? *facts.speech_problem
                                                             : std::string("no speech model"));
    }
    if (facts.translator_problem != nullptr) {
        return "failed: " + *facts.translator_problem;
    }
    return "ready";
}

}  // namespace olix
