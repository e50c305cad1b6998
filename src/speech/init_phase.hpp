#pragma once
// The start-up phases that init_status reports, each with the text the page
// reads. The numbers are the ones the phases have always had.

#include <cstdint>
#include <string_view>

namespace olix::speech {

enum class InitPhase : std::uint8_t {
    starting = 0,
    downloading_models = 1,
    loading_parakeet = 2,
    loading_translator = 3,
    ready = 10,
};

// The answer of init_status while a phase lasts; "unknown" for a number
// that is none of them.
constexpr std::string_view init_phase_text(InitPhase phase) {
    switch (phase) {
        case InitPhase::starting:
            return "starting";
        case InitPhase::downloading_models:
            return "downloading models";
        case InitPhase::loading_parakeet:
            return "loading parakeet";
        case InitPhase::loading_translator:
            return "loading translator";
        case InitPhase::ready:
            return "ready";
    }
    return "unknown";
}

}  // namespace olix::speech
