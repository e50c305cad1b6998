#include "shell/global_shortcut_plugin.hpp"

#include <string>
#include <vector>

#include "common/try.hpp"
#include "shell/accelerator.hpp"
#include "shell/app.hpp"
#include "shell/args.hpp"
#include "shell/channel.hpp"
#include "shell/chosen_shortcuts.hpp"
#include "shell/shortcuts.hpp"

namespace olix::shell {

namespace {

// Every accelerator of the call's `shortcuts`, or the first that does not parse.
Result<std::vector<Shortcut>> read_shortcuts(const Invoke& call) {
    OLIX_TRY_AS(std::vector<std::string> texts,
                Args(call).required<std::vector<std::string>>("shortcuts"));
    std::vector<Shortcut> shortcuts;
    for (std::string& text : texts) {
        OLIX_TRY_AS(Accelerator accelerator, parse_accelerator(text));
        shortcuts.push_back({std::move(text), std::move(accelerator)});
    }
    return shortcuts;
}

std::vector<std::string> texts_of(const std::vector<Shortcut>& shortcuts) {
    std::vector<std::string> texts;
    for (const Shortcut& shortcut : shortcuts) {
        texts.push_back(shortcut.text);
    }
    return texts;
}

}  // namespace

void hold_chosen_shortcuts(App& app) {
    const auto chosen = app.state().get<ChosenShortcuts>();
    ShortcutHost* host = app.backend().shortcuts();
    if (!chosen || host == nullptr) {
        return;
    }
    std::vector<Shortcut> list;
    for (std::string& text : chosen->load()) {
        if (auto accelerator = parse_accelerator(text)) {
            list.push_back({std::move(text), std::move(*accelerator)});
        }
    }
    host->hold_for_page(list);
}

bool GlobalShortcutPlugin::handle(App& app, std::string_view command, Invoke& call) {
    if (command != "register" && command != "unregister") {
        return false;
    }
    ShortcutHost* host = app.backend().shortcuts();
    if (host == nullptr) {
        call.responder.reject("global shortcuts are not available here");
        return true;
    }
    auto shortcuts = read_shortcuts(call);
    if (!shortcuts) {
        call.responder.reject(shortcuts.error().message());
        return true;
    }
    const auto chosen = app.state().get<ChosenShortcuts>();
    if (command == "unregister") {
        host->unregister_shortcuts(*shortcuts);
        if (chosen) {
            chosen->dropped(texts_of(*shortcuts));
        }
        call.responder.resolve(nullptr);
        return true;
    }
    auto send = channel(app, call, "handler");
    if (!send) {
        call.responder.reject(send.error().message());
        return true;
    }
    auto registered = host->register_shortcuts(*shortcuts, std::move(*send), call.page);
    if (registered && chosen) {
        chosen->chosen(texts_of(*shortcuts));
    }
    call.responder.answer(std::move(registered));
    return true;
}

}  // namespace olix::shell
