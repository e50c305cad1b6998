#include "audio/state.hpp"
#include "lib/command_dispatcher.hpp"
#include "lib/commands.hpp"
#include "lib/json_writer.hpp"

namespace olix::commands {

Reply init_status(shell::App&, const shell::Args&) {
    return JsonWriter().string(init_status_text(audio::INIT_STATUS.load())).take();
}

}  // namespace olix::commands
