#include "shell/channel.hpp"

#include <cstdint>

#include "common/try.hpp"
#include "shell/app.hpp"

namespace olix::shell {

Result<std::string> channel_event(const Invoke& call, std::string_view key) {
    const auto found = call.args.is_object() ? call.args.find(key) : call.args.end();
    if (found == call.args.end() || !found->is_object() || !found->contains("__channel") ||
        !(*found)["__channel"].is_number_integer()) {
        return fail("invalid argument `" + std::string(key) + "` for command `" + call.command +
                    "`: expected a channel");
    }
    return "__channel:" + std::to_string((*found)["__channel"].get<std::int64_t>());
}

Result<ChannelSend> channel(App& app, const Invoke& call, std::string_view key) {
    OLIX_TRY_AS(std::string event, channel_event(call, key));
    return ChannelSend([&app, page = call.page, event = std::move(event)](
                           const nlohmann::json& message) { app.emit_to(page, event, message); });
}

}  // namespace olix::shell
