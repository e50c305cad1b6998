#include "shell/core_plugins.hpp"

#include "shell/app.hpp"
#include "shell/args.hpp"

namespace olix::shell {

namespace {
void answer_text(const Invoke& call, const Result<std::string>& value) {
    if (value) {
        call.responder.resolve(*value);
    } else {
        call.responder.reject(value.error().message());
    }
}
}  // namespace

bool EventPlugin::handle(App& app, std::string_view command, Invoke& call) {
    const Args args(call);
    if (command == "listen") {
        auto event = args.required<std::string>("event");
        if (!event) {
            call.responder.reject(event.error().message());
        } else {
            call.responder.resolve(next_id_++);
        }
        return true;
    }
    if (command == "unlisten") {
        call.responder.resolve(nullptr);
        return true;
    }
    if (command == "emit" || command == "emit_to") {
        auto event = args.required<std::string>("event");
        if (!event) {
            call.responder.reject(event.error().message());
            return true;
        }
        const auto payload = call.args.find("payload");
        app.emit(*event, payload == call.args.end() ? nlohmann::json() : *payload);
        call.responder.resolve(nullptr);
        return true;
    }
    return false;
}

bool AppInfoPlugin::handle(App& app, std::string_view command, Invoke& call) {
    const AppContext& context = app.context();
    if (command == "version") {
        answer_text(call, context.version);
    } else if (command == "name") {
        answer_text(call, context.product_name);
    } else if (command == "identifier") {
        answer_text(call, context.identifier);
    } else {
        return false;
    }
    return true;
}

}  // namespace olix::shell
