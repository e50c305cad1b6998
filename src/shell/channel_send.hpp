#pragma once
// What the shell's parts hand each other to write to one of the page's
// channels; shell/channel.hpp makes them from a page's call.

#include <functional>

#include <nlohmann/json.hpp>

namespace olix::shell {

using ChannelSend = std::function<void(const nlohmann::json& message)>;

}  // namespace olix::shell
