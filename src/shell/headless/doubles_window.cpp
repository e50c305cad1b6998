// The headless window: its visibility, size and place kept and logged, and
// the monitors and taskbar that the test routes set.

#include <cmath>

#include "shell/headless/doubles.hpp"
#include "shell/headless/doubles_desktop.hpp"
#include "shell/headless/headless_backend.hpp"

namespace olix::shell::headless {

void WindowDouble::show() {
    visible_ = true;
    calls_.record("window.show");
}

void WindowDouble::hide() {
    visible_ = false;
    calls_.record("window.hide");
}

void WindowDouble::set_size(int width, int height) {
    calls_.record("window.set_size", {{"width", width}, {"height", height}});
}

void WindowDouble::set_position(int x, int y) {
    calls_.record("window.set_position", {{"x", x}, {"y", y}});
}

namespace {

// A positive whole number of pixels from the route's body, or nothing.
std::optional<int> pixels(const nlohmann::json& body, const char* key) {
    const auto found = body.find(key);
    if (found == body.end() || !found->is_number() || *found <= 0 || *found > 1 << 20) {
        return std::nullopt;
    }
    return static_cast<int>(std::lround(found->get<double>()));
}

}  // namespace

void add_window_routes(HeadlessBackend& backend, App&) {
    // {"width","height","scaleFactor"} replaces the one monitor; "taskbar", the
    // panel height that `offset` answers, may come along.
    backend.add_test_route("monitor", [&backend](const nlohmann::json& body, Responder responder) {
        auto* window = static_cast<WindowDouble*>(backend.main_window());
        Monitor monitor = window->monitor();
        const std::optional<int> width = pixels(body, "width");
        const std::optional<int> height = pixels(body, "height");
        const auto scale = body.find("scaleFactor");
        const bool scale_ok =
            scale == body.end() || (scale->is_number() && *scale > 0 && *scale <= 8);
        const auto taskbar = body.find("taskbar");
        const bool taskbar_ok = taskbar == body.end() || (taskbar->is_number_integer() &&
                                                          *taskbar >= 0 && *taskbar < 1 << 20);
        if ((body.contains("width") && !width) || (body.contains("height") && !height) ||
            !scale_ok || !taskbar_ok) {
            return responder.reject(
                "monitor: width, height and taskbar are pixels, scaleFactor a number above 0");
        }
        if (taskbar != body.end()) {
            static_cast<DesktopDouble*>(backend.desktop())->set_taskbar_height(taskbar->get<int>());
        }
        monitor.width = width.value_or(monitor.width);
        monitor.height = height.value_or(monitor.height);
        if (scale != body.end()) {
            monitor.scale_factor = scale->get<double>();
        }
        window->set_monitor(monitor);
        responder.resolve(nullptr);
    });
}

}  // namespace olix::shell::headless
