#include "shell/window_plugin.hpp"

#include "shell/app.hpp"
#include "shell/window.hpp"

namespace olix::shell {

bool WindowPlugin::handle(App& app, std::string_view command, Invoke& call) {
    if (command != "show" && command != "hide" && command != "is_visible") {
        return false;
    }
    WindowHandle* window = app.backend().main_window();
    if (window == nullptr) {
        call.responder.reject("no window");
    } else if (command == "show") {
        window->show();
        call.responder.resolve(nullptr);
    } else if (command == "hide") {
        window->hide();
        call.responder.resolve(nullptr);
    } else {
        call.responder.resolve(window->is_visible());
    }
    return true;
}

}  // namespace olix::shell
