#pragma once
// Requests paused until their answer arrives. The answer may come from any
// thread, so it travels to the main loop and finds its request by number there;
// a request whose client went away has been forgotten by then.

#include <libsoup/soup.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "shell/headless/connections.hpp"
#include "shell/headless/held_message.hpp"
#include "shell/invoke.hpp"

namespace olix::shell::headless {

class PendingCalls : public std::enable_shared_from_this<PendingCalls> {
public:
    explicit PendingCalls(Connections& connections) : connections_(connections) {}

    // Pauses the message; the Responder completes it with 200 and the answer's envelope.
    Responder hold(SoupServerMessage* msg);
    // The same for a message that park() paused and resume() gave back.
    Responder hold(HeldMessage paused);

    // Pauses the message until resume() with the number answered here.
    std::uint64_t park(SoupServerMessage* msg);
    // The parked message, still paused; nothing when its client went away.
    std::optional<HeldMessage> resume(std::uint64_t id);

private:
    void complete(std::uint64_t id, Answer answer);

    static void on_finished(SoupServerMessage* msg, gpointer data);

    Connections& connections_;
    std::map<std::uint64_t, HeldMessage> calls_;
    std::uint64_t next_id_ = 0;
};

}  // namespace olix::shell::headless
