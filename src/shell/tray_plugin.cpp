#include "shell/tray_plugin.hpp"

#include "common/try.hpp"
#include "shell/app.hpp"
#include "shell/args.hpp"
#include "shell/channel.hpp"
#include "shell/tray.hpp"

namespace olix::shell {

namespace {

Result<TraySpec> read_spec(const Args& args) {
    OLIX_TRY_AS(std::string id, args.required<std::string>("id"));
    OLIX_TRY_AS(std::optional<std::string> icon, args.optional<std::string>("icon"));
    OLIX_TRY_AS(const std::optional<std::uint64_t> menu, args.optional<std::uint64_t>("menu"));
    OLIX_TRY_AS(const std::optional<bool> left, args.optional<bool>("showMenuOnLeftClick"));
    return TraySpec{std::move(id), std::move(icon), menu, left.value_or(false)};
}

void new_tray(App& app, TrayHost& host, const Invoke& call) {
    auto spec = read_spec(Args(call));
    if (!spec) {
        return call.responder.reject(spec.error().message());
    }
    auto send = channel(app, call, "handler");
    if (!send) {
        return call.responder.reject(send.error().message());
    }
    const std::string id = spec->id;
    if (auto made = host.new_tray(std::move(*spec), std::move(*send)); !made) {
        return call.responder.reject(made.error().message());
    }
    call.responder.resolve(id);
}

Result<std::vector<MenuItem>> read_items(const Invoke& call) {
    const auto found = call.args.is_object() ? call.args.find("items") : call.args.end();
    if (found == call.args.end() || !found->is_array()) {
        return fail("invalid argument `items` for command `" + call.command +
                    "`: expected a list of {id, text}");
    }
    std::vector<MenuItem> items;
    for (const nlohmann::json& item : *found) {
        if (!item.is_object() || !item.contains("id") || !item["id"].is_string() ||
            !item.contains("text") || !item["text"].is_string()) {
            return fail("invalid argument `items` for command `" + call.command +
                        "`: each item is {id, text} with texts");
        }
        items.push_back({item["id"].get<std::string>(), item["text"].get<std::string>()});
    }
    return items;
}

}  // namespace

bool TrayPlugin::handle(App& app, std::string_view command, Invoke& call) {
    if (command != "new" && command != "set_visible" && command != "set_icon" &&
        command != "set_tooltip") {
        return false;
    }
    TrayHost* host = app.backend().tray();
    if (host == nullptr) {
        call.responder.reject("no tray on this desktop");
        return true;
    }
    if (command == "new") {
        new_tray(app, *host, call);
        return true;
    }
    const Args args(call);
    auto id = args.required<std::string>("id");
    if (!id) {
        call.responder.reject(id.error().message());
    } else if (command == "set_visible") {
        auto visible = args.required<bool>("visible");
        call.responder.answer(visible ? host->set_visible(*id, *visible)
                                      : Result<>(std::unexpected(visible.error())));
    } else if (command == "set_icon") {
        auto icon = args.optional<std::string>("icon");
        call.responder.answer(icon ? host->set_icon(*id, *icon)
                                   : Result<>(std::unexpected(icon.error())));
    } else {
        auto tooltip = args.optional<std::string>("tooltip");
        call.responder.answer(tooltip ? host->set_tooltip(*id, *tooltip)
                                      : Result<>(std::unexpected(tooltip.error())));
    }
    return true;
}

bool MenuPlugin::handle(App& app, std::string_view command, Invoke& call) {
    if (command != "new") {
        return false;
    }
    TrayHost* host = app.backend().tray();
    if (host == nullptr) {
        call.responder.reject("no tray on this desktop");
        return true;
    }
    auto items = read_items(call);
    auto send = items ? channel(app, call, "handler") : Result<ChannelSend>();
    if (!items || !send) {
        call.responder.reject((!items ? items.error() : send.error()).message());
        return true;
    }
    auto id = host->new_menu(std::move(*items), std::move(*send));
    if (!id) {
        call.responder.reject(id.error().message());
    } else {
        call.responder.resolve(*id);
    }
    return true;
}

}  // namespace olix::shell
