#include "shell/headless/doubles_desktop.hpp"

#include <limits>

#include "shell/headless/doubles.hpp"
#include "shell/headless/headless_backend.hpp"

namespace olix::shell::headless {

void add_desktop_routes(HeadlessBackend& backend, App&) {
    auto* desktop = static_cast<DesktopDouble*>(backend.desktop());
    // `foreground` {"name"}: the program that `app` reports as in front.
    backend.add_test_route("foreground", [desktop](const nlohmann::json& body, Responder done) {
        const auto name = body.find("name");
        if (name == body.end() || !name->is_string()) {
            return done.reject("foreground: expected {\"name\": text}");
        }
        desktop->set_foreground(name->get<std::string>());
        done.resolve(nullptr);
    });
    // `taskbar` {"height"}: what `offset` answers.
    backend.add_test_route("taskbar", [desktop](const nlohmann::json& body, Responder done) {
        const auto height = body.find("height");
        if (height == body.end() || !height->is_number_integer() ||
            height->get<std::int64_t>() < std::numeric_limits<int>::min() ||
            height->get<std::int64_t>() > std::numeric_limits<int>::max()) {
            return done.reject("taskbar: expected {\"height\": integer}");
        }
        desktop->set_taskbar_height(static_cast<int>(height->get<std::int64_t>()));
        done.resolve(nullptr);
    });
}

}  // namespace olix::shell::headless
