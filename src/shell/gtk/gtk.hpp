#pragma once
// The desktop back end: the page in a WebKitGTK view inside a GTK window on X11.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/backend.hpp"
#include "shell/page_settings.hpp"

namespace olix::shell::gtk {

struct Options {
    // Content-Security-Policy script sources beside 'self', as written in the
    // header: "'sha256-<base64>'".
    std::vector<std::string> script_hashes;
    // Handed to the page with the system's facts.
    PageSettings page = {};
    // The page shows the live speech-translation screen, in an ordinary
    // window that is there from the start and ends the program when closed.
    bool live_screen = false;
    // Runs when the X server goes away, before the program ends as on SIGTERM;
    // the page is gone by then.
    std::function<void()> display_lost;
};

std::unique_ptr<Backend> make_backend(Options options = {});

// Settings of the web engine that only its environment carries. Call before
// any other thread could be reading the environment.
void prepare_web_engine_environment();

}  // namespace olix::shell::gtk
