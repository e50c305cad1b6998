// The headless global shortcuts: booked like the desktop's, pressed,
// released and held by another program through the test routes.

#include <algorithm>
#include <string>
#include <utility>

#include "common/try.hpp"
#include "shell/headless/doubles.hpp"
#include "shell/headless/headless_backend.hpp"

namespace olix::shell::headless {

namespace {

// The accelerators as the page wrote them, for the call log.
nlohmann::json texts_of(const std::vector<Shortcut>& list) {
    nlohmann::json texts = nlohmann::json::array();
    for (const Shortcut& shortcut : list) {
        texts.push_back(shortcut.text);
    }
    return texts;
}

}  // namespace

Result<> ShortcutDouble::register_shortcuts(const std::vector<Shortcut>& list, ChannelSend send,
                                            const std::string& page) {
    // Nothing to take from the system here: a shortcut is free unless a test took it.
    OLIX_TRY(book_.add(
        list, send, page,
        [this](const Shortcut& shortcut) -> Result<> {
            if (std::ranges::find(taken_, shortcut.accelerator) != taken_.end()) {
                return fail(taken_by_another_program(shortcut));
            }
            return {};
        },
        [](const Accelerator&) {}));
    calls_.record("global-shortcut.register", {{"shortcuts", texts_of(list)}});
    return {};
}

void ShortcutDouble::unregister_shortcuts(const std::vector<Shortcut>& list) {
    calls_.record("global-shortcut.unregister", {{"shortcuts", texts_of(list)}});
    book_.remove(list, [](const Accelerator&) {});
}

Result<> ShortcutDouble::press(const std::string& text, const std::string& state) {
    OLIX_TRY_AS(const Accelerator accelerator, parse_accelerator(text));
    if (book_.find(accelerator) == nullptr) {
        return fail("`" + text + "` is not registered");
    }
    book_.send(accelerator, state);
    return {};
}

Result<> ShortcutDouble::set_taken(const std::string& text, bool taken) {
    OLIX_TRY_AS(Accelerator accelerator, parse_accelerator(text));
    std::erase(taken_, accelerator);
    if (taken) {
        taken_.push_back(std::move(accelerator));
    }
    return {};
}

void add_shortcut_routes(HeadlessBackend& backend, App&) {
    // {"shortcut": accelerator, "state": "Pressed"|"Released"}: as the user pressed it.
    backend.add_test_route("shortcut", [&backend](const nlohmann::json& body, Responder done) {
        const nlohmann::json text =
            body.is_object() ? body.value("shortcut", nlohmann::json()) : nlohmann::json();
        const nlohmann::json state =
            body.is_object() ? body.value("state", nlohmann::json()) : nlohmann::json();
        if (!text.is_string()) {
            return done.reject("shortcut: shortcut is an accelerator text");
        }
        if (state != "Pressed" && state != "Released") {
            return done.reject("shortcut: state is Pressed or Released");
        }
        if (auto pressed = backend.shortcuts()->press(text, state); !pressed) {
            return done.reject(std::move(pressed.error()).context("shortcut").message());
        }
        done.resolve(nullptr);
    });
    // {"shortcut": accelerator, "taken": true|false}: another program holds it, or lets it go.
    backend.add_test_route(
        "shortcut-taken", [&backend](const nlohmann::json& body, Responder done) {
            const nlohmann::json text =
                body.is_object() ? body.value("shortcut", nlohmann::json()) : nlohmann::json();
            const nlohmann::json taken =
                body.is_object() ? body.value("taken", nlohmann::json()) : nlohmann::json();
            if (!text.is_string()) {
                return done.reject("shortcut-taken: shortcut is an accelerator text");
            }
            if (!taken.is_boolean()) {
                return done.reject("shortcut-taken: taken is true or false");
            }
            if (auto set = backend.shortcuts()->set_taken(text, taken); !set) {
                return done.reject(std::move(set.error()).context("shortcut-taken").message());
            }
            done.resolve(nullptr);
        });
}

}  // namespace olix::shell::headless
