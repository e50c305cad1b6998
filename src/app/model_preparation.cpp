#include "app/model_preparation.hpp"

#include "common/answer_texts.hpp"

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

}  // namespace olix
