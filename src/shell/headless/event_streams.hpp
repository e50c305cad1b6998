#pragma once
// The open GET /events streams (server-sent events) and the events written to
// them. Main thread only.

#include <libsoup/soup.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/headless/held_message.hpp"

namespace olix::shell::headless {

// What may wait for a reader before it is let go: far more than a page that
// reads takes to catch up, far less than the memory of the machine.
inline constexpr std::size_t max_unwritten_bytes = 16 * 1024 * 1024;

class EventStreams {
public:
    EventStreams();
    ~EventStreams();
    // Signal handlers and the timer point at this object, so it stays where it is.
    EventStreams(const EventStreams&) = delete;
    EventStreams& operator=(const EventStreams&) = delete;

    // Answers the request with a stream that stays open for later events, of
    // the load of the page `page` names (empty: a reader that is no page).
    void open(SoupServerMessage* msg, std::string page);
    // Writes `data: {"event":…,"payload":…}` to every open stream.
    void send(const std::string& event, const std::string& payload_json);
    // The same, to the streams of `page` and those of no page only; an empty
    // `page` is every stream.
    void send_to(const std::string& page, const std::string& event,
                 const std::string& payload_json);

private:
    struct Stream;

    // Appends `chunk` to the streams of `page` (empty: all of them); a stream
    // with more than max_unwritten_bytes still waiting is closed instead.
    void write(const std::string& page, std::string_view chunk);
    static void on_finished(SoupServerMessage* msg, gpointer data);
    static gboolean on_keep_alive(gpointer data);

    std::vector<std::unique_ptr<Stream>> streams_;
    guint keep_alive_ = 0;
};

}  // namespace olix::shell::headless
