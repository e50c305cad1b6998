#pragma once
// The page hands a channel as an argument {"__channel": id}; whatever is sent
// on it reaches the page that handed it (a reloaded page has new channels) as
// the event "__channel:<id>".

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/error.hpp"
#include "shell/channel_send.hpp"
#include "shell/invoke.hpp"

namespace olix::shell {

class App;

// The event name of the channel in argument `key`, refused when it is none.
Result<std::string> channel_event(const Invoke& call, std::string_view key);
// A function that sends to that channel. Main thread only.
Result<ChannelSend> channel(App& app, const Invoke& call, std::string_view key);

}  // namespace olix::shell
