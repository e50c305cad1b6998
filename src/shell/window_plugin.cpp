#include "shell/window_plugin.hpp"

#include <cmath>
#include <limits>
#include <optional>

#include "common/try.hpp"
#include "shell/app.hpp"
#include "shell/args.hpp"
#include "shell/window.hpp"

namespace olix::shell {

namespace {

nlohmann::json describe(const Monitor& monitor) {
    return {{"name", monitor.name},
            {"size", {{"width", monitor.width}, {"height", monitor.height}}},
            {"position", {{"x", monitor.x}, {"y", monitor.y}}},
            {"scaleFactor", monitor.scale_factor}};
}

// A whole pixel count; sizes must be at least 1.
Result<int> pixels(const Args& args, const Invoke& call, std::string_view key, bool size) {
    OLIX_TRY_AS(const double value, args.required<double>(key));
    const double rounded = std::round(value);
    const double low = size ? 1.0 : static_cast<double>(std::numeric_limits<int>::min());
    if (!std::isfinite(rounded) || rounded < low ||
        rounded > static_cast<double>(std::numeric_limits<int>::max())) {
        return fail("invalid argument `" + std::string(key) + "` for command `" + call.command +
                    "`: expected " + (size ? "a size of 1 pixel or more" : "a pixel position"));
    }
    return static_cast<int>(rounded);
}

// Reads the pair of keys and hands them to `apply`; answers the call either way.
template <class Apply>
void with_pair(const Invoke& call, std::string_view first, std::string_view second, bool size,
               Apply apply) {
    const Args args(call);
    auto a = pixels(args, call, first, size);
    auto b = a ? pixels(args, call, second, size) : Result<int>(0);
    if (!a || !b) {
        call.responder.reject((!a ? a.error() : b.error()).message());
        return;
    }
    apply(*a, *b);
    call.responder.resolve(nullptr);
}

}  // namespace

bool WindowPlugin::handle(App& app, std::string_view command, Invoke& call) {
    if (command != "show" && command != "hide" && command != "is_visible" &&
        command != "available_monitors" && command != "set_size" && command != "set_position") {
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
    } else if (command == "is_visible") {
        call.responder.resolve(window->is_visible());
    } else if (command == "available_monitors") {
        nlohmann::json monitors = nlohmann::json::array();
        for (const Monitor& monitor : window->available_monitors()) {
            monitors.push_back(describe(monitor));
        }
        call.responder.resolve(monitors);
    } else if (command == "set_size") {
        with_pair(call, "width", "height", true,
                  [window](int w, int h) { window->set_size(w, h); });
    } else {
        with_pair(call, "x", "y", false, [window](int x, int y) { window->set_position(x, y); });
    }
    return true;
}

}  // namespace olix::shell
