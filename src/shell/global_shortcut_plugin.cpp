#include "shell/global_shortcut_plugin.hpp"

#include <string>
#include <vector>

#include "common/try.hpp"
#include "shell/accelerator.hpp"
#include "shell/app.hpp"
#include "shell/args.hpp"
#include "shell/channel.hpp"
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

}  // namespace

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
    if (command == "unregister") {
        host->unregister_shortcuts(*shortcuts);
        call.responder.resolve(nullptr);
        return true;
    }
    auto send = channel(app, call, "handler");
    if (!send) {
        call.responder.reject(send.error().message());
        return true;
    }
    call.responder.answer(host->register_shortcuts(*shortcuts, std::move(*send), call.page));
    return true;
}

}  // namespace olix::shell
