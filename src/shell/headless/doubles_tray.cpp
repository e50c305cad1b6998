// The headless tray icon and menus: recorded in the call log, clicked and
// chosen by the test routes.

#include "shell/headless/doubles.hpp"
#include "shell/headless/headless_backend.hpp"

namespace olix::shell::headless {

Result<std::uint64_t> TrayDouble::new_menu(std::vector<MenuItem> items, ChannelSend send) {
    nlohmann::json listed = nlohmann::json::array();
    for (const MenuItem& item : items) {
        listed.push_back({{"id", item.id}, {"text", item.text}});
    }
    const std::uint64_t id = next_menu_++;
    calls_.record("menu.new", {{"id", id}, {"items", listed}});
    last_menu_ = std::move(send);
    return id;
}

Result<> TrayDouble::new_tray(TraySpec spec, ChannelSend send) {
    calls_.record("tray.new", {{"id", spec.id},
                               {"icon", spec.icon ? nlohmann::json(*spec.icon) : nullptr},
                               {"menu", spec.menu ? nlohmann::json(*spec.menu) : nullptr},
                               {"showMenuOnLeftClick", spec.menu_on_left_click}});
    last_tray_ = spec.id;
    trays_.insert_or_assign(std::move(spec.id), std::move(send));
    return {};
}

Result<> TrayDouble::set_visible(const std::string& id, bool visible) {
    if (!trays_.contains(id)) {
        return fail("no tray icon `" + id + "`");
    }
    calls_.record("tray.set_visible", {{"id", id}, {"visible", visible}});
    return {};
}

Result<> TrayDouble::set_icon(const std::string& id, const std::optional<std::string>& icon) {
    if (!trays_.contains(id)) {
        return fail("no tray icon `" + id + "`");
    }
    calls_.record("tray.set_icon", {{"id", id}, {"icon", icon ? nlohmann::json(*icon) : nullptr}});
    return {};
}

Result<> TrayDouble::set_tooltip(const std::string& id, const std::optional<std::string>& tooltip) {
    if (!trays_.contains(id)) {
        return fail("no tray icon `" + id + "`");
    }
    calls_.record("tray.set_tooltip",
                  {{"id", id}, {"tooltip", tooltip ? nlohmann::json(*tooltip) : nullptr}});
    return {};
}

Result<> TrayDouble::click(const std::optional<std::string>& id, const std::string& button,
                           const std::string& state) {
    const auto found = trays_.find(id.value_or(last_tray_));
    if (found == trays_.end()) {
        return fail("tray: no such tray icon");
    }
    found->second(tray_click(button, state));
    return {};
}

Result<> TrayDouble::activate(const std::string& item) {
    if (!last_menu_) {
        return fail("menu: no menu has been made");
    }
    last_menu_({{"id", item}});
    return {};
}

namespace {

bool one_of(const nlohmann::json& value, std::initializer_list<const char*> names) {
    if (!value.is_string()) {
        return false;
    }
    for (const char* name : names) {
        if (value == name) {
            return true;
        }
    }
    return false;
}

}  // namespace

void add_tray_routes(HeadlessBackend& backend, App&) {
    // {"button": "Left"|"Right"|"Middle", "state": "Down"|"Up", "id"?}
    backend.add_test_route("tray", [&backend](const nlohmann::json& body, Responder responder) {
        const nlohmann::json button = body.value("button", nlohmann::json());
        const nlohmann::json state = body.value("state", nlohmann::json());
        if (!one_of(button, {"Left", "Right", "Middle"}) || !one_of(state, {"Down", "Up"})) {
            return responder.reject(
                "tray: button is Left, Right or Middle and state is Down or Up");
        }
        std::optional<std::string> id;
        if (const auto given = body.find("id"); given != body.end() && given->is_string()) {
            id = given->get<std::string>();
        }
        responder.answer(
            backend.tray()->click(id, button.get<std::string>(), state.get<std::string>()));
    });
    // {"id": item id}
    backend.add_test_route("menu", [&backend](const nlohmann::json& body, Responder responder) {
        const auto item = body.find("id");
        if (item == body.end() || !item->is_string()) {
            return responder.reject("menu: id is the item's id, a text");
        }
        responder.answer(backend.tray()->activate(*item));
    });
}

}  // namespace olix::shell::headless
