#pragma once
// The open GET /events streams (server-sent events) and the events written to
// them. Main thread only.

#include <libsoup/soup.h>

#include <string>
#include <string_view>
#include <vector>

#include "shell/headless/held_message.hpp"

namespace olix::shell::headless {

class EventStreams {
public:
    EventStreams();
    ~EventStreams();
    // Signal handlers and the timer point at this object, so it stays where it is.
    EventStreams(const EventStreams&) = delete;
    EventStreams& operator=(const EventStreams&) = delete;

    // Answers the request with a stream that stays open for later events.
    void open(SoupServerMessage* msg);
    // Writes `data: {"event":…,"payload":…}` to every open stream.
    void send(const std::string& event, const std::string& payload_json);

private:
    void write_all(std::string_view chunk);
    static void on_finished(SoupServerMessage* msg, gpointer data);
    static gboolean on_keep_alive(gpointer data);

    std::vector<HeldMessage> streams_;
    guint keep_alive_ = 0;
};

}  // namespace olix::shell::headless
