#pragma once
// The bodies of the page's own commands. Each takes its arguments first, so a
// bad argument is refused before anything happens, and answers a JSON text.

#include <string>

#include "common/error.hpp"
#include "shell/app.hpp"
#include "shell/args.hpp"

namespace olix {

using Reply = Result<std::string>;
using CommandBody = Reply (*)(shell::App&, const shell::Args&);

namespace commands {

Reply app(shell::App&, const shell::Args&);
Reply olixa(shell::App&, const shell::Args&);
Reply offset(shell::App&, const shell::Args&);
Reply execute(shell::App&, const shell::Args&);
Reply init_status(shell::App&, const shell::Args&);
Reply detect_lang(shell::App&, const shell::Args&);
Reply translate_text(shell::App&, const shell::Args&);
Reply start_recording(shell::App&, const shell::Args&);
Reply stop_recording(shell::App&, const shell::Args&);
Reply start_listener(shell::App&, const shell::Args&);
Reply stop_listener(shell::App&, const shell::Args&);
Reply listener_status(shell::App&, const shell::Args&);
Reply poll_speech(shell::App&, const shell::Args&);
Reply grab_transcribe(shell::App&, const shell::Args&);
Reply grab_new_transcribe(shell::App&, const shell::Args&);

}  // namespace commands
}  // namespace olix
