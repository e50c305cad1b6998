#include "shell/headless/event_streams.hpp"

#include <algorithm>

#include "shell/invoke.hpp"

namespace olix::shell::headless {

namespace {

// A comment line now and then makes a stream whose client went away fail its
// write, so that it finishes and is forgotten; it also keeps idle proxies open.
constexpr guint keep_alive_seconds = 15;

void append(SoupServerMessage* msg, std::string_view chunk) {
    soup_message_body_append(soup_server_message_get_response_body(msg), SOUP_MEMORY_COPY,
                             chunk.data(), chunk.size());
    // The server pauses a chunked response once it has written every chunk.
    soup_server_message_unpause(msg);
}

}  // namespace

EventStreams::EventStreams()
    : keep_alive_(g_timeout_add_seconds(keep_alive_seconds, &EventStreams::on_keep_alive, this)) {}

EventStreams::~EventStreams() {
    g_source_remove(keep_alive_);
}

void EventStreams::open(SoupServerMessage* msg, std::string page) {
    soup_server_message_set_status(msg, SOUP_STATUS_OK, nullptr);
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
    soup_message_headers_set_content_type(headers, "text/event-stream", nullptr);
    soup_message_headers_replace(headers, "Cache-Control", "no-store");
    soup_message_headers_set_encoding(headers, SOUP_ENCODING_CHUNKED);
    // Written chunks are dropped; a stream that stays open must not grow without bound.
    soup_message_body_set_accumulate(soup_server_message_get_response_body(msg), FALSE);
    streams_.push_back({HeldMessage(msg, &EventStreams::on_finished, this), std::move(page)});
    // Clients see the stream open as soon as the headers and this line arrive.
    append(msg, ": ok\n\n");
}

void EventStreams::send(const std::string& event, const std::string& payload_json) {
    send_to("", event, payload_json);
}

void EventStreams::send_to(const std::string& page, const std::string& event,
                           const std::string& payload_json) {
    const std::string chunk =
        "data: {\"event\":" + to_json_text(event) + ",\"payload\":" + payload_json + "}\n\n";
    for (const Stream& stream : streams_) {
        if (page.empty() || stream.page.empty() || stream.page == page) {
            append(stream.message.get(), chunk);
        }
    }
}

void EventStreams::write_all(std::string_view chunk) {
    for (const Stream& stream : streams_) {
        append(stream.message.get(), chunk);
    }
}

void EventStreams::on_finished(SoupServerMessage* msg, gpointer data) {
    std::erase_if(static_cast<EventStreams*>(data)->streams_,
                  [msg](const Stream& stream) { return stream.message.get() == msg; });
}

gboolean EventStreams::on_keep_alive(gpointer data) {
    static_cast<EventStreams*>(data)->write_all(": keep-alive\n\n");
    return G_SOURCE_CONTINUE;
}

}  // namespace olix::shell::headless
