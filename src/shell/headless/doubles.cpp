#include "shell/headless/doubles.hpp"

#include "shell/app.hpp"
#include "shell/headless/headless_backend.hpp"

namespace olix::shell::headless {

void add_test_routes(HeadlessBackend& backend, App& app) {
    backend.add_test_route("focus-lost", [&app](const nlohmann::json&, Responder responder) {
        app.emit(window_blur_event, nullptr);
        responder.resolve(nullptr);
    });
    backend.add_test_route("calls", [&backend](const nlohmann::json&, Responder responder) {
        responder.resolve(backend.calls().entries());
    });
    add_window_routes(backend, app);
    add_tray_routes(backend, app);
    add_desktop_routes(backend, app);
    add_clipboard_routes(backend, app);
    add_shortcut_routes(backend, app);
}

}  // namespace olix::shell::headless
