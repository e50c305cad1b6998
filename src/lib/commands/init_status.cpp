#include "audio/state.hpp"
#include "lib/command_dispatcher.hpp"
#include "lib/commands.hpp"
#include "lib/json_writer.hpp"

namespace olix::commands {

Reply init_status(shell::App&, const shell::Args&) {
    // While the speech model is not there, what keeps it away says more than
    // the phase: the phase alone would read "loading parakeet" for ever.
    if (!audio::INIT_DONE.load(std::memory_order_acquire)) {
        if (const std::string* problem = audio::PREPARATION_PROBLEM.get()) {
            return JsonWriter().string("failed: " + *problem).take();
        }
    }
    return JsonWriter().string(init_status_text(audio::INIT_STATUS.load())).take();
}

}  // namespace olix::commands
