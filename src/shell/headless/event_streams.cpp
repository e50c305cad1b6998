#include "shell/headless/event_streams.hpp"

#include <algorithm>

#include "common/log.hpp"
#include "shell/gobject.hpp"
#include "shell/invoke.hpp"

namespace olix::shell::headless {

namespace {

// A comment line now and then makes a stream whose client went away fail its
// write, so that it finishes and is forgotten; it also keeps idle proxies open.
constexpr guint keep_alive_seconds = 15;

struct BytesUnref {
    void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};

}  // namespace

// One open stream and what of it has not reached the socket yet. The
// "wrote-body-data" handler points at it, so it stays where it is.
struct EventStreams::Stream {
    Stream(SoupServerMessage* msg, EventStreams& owner, std::string page_name)
        : message(msg, &EventStreams::on_finished, &owner),
          page(std::move(page_name)),
          wrote(g_signal_connect(msg, "wrote-body-data", G_CALLBACK(&Stream::on_wrote), this)) {}
    ~Stream() { g_signal_handler_disconnect(message.get(), wrote); }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    void append(GBytes* chunk) {
        soup_message_body_append_bytes(soup_server_message_get_response_body(message.get()), chunk);
        unwritten += g_bytes_get_size(chunk);
        // The server pauses a chunked response once it has written every chunk.
        soup_server_message_unpause(message.get());
    }

    static void on_wrote(SoupServerMessage*, guint size, gpointer self) {
        auto& stream = *static_cast<Stream*>(self);
        stream.unwritten -= std::min<std::size_t>(size, stream.unwritten);
    }

    HeldMessage message;
    std::string page;
    gulong wrote;
    std::size_t unwritten = 0;  // bytes handed to the server that it has not sent yet
};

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
    streams_.push_back(std::make_unique<Stream>(msg, *this, std::move(page)));
    // Clients see the stream open as soon as the headers and this line arrive.
    const std::unique_ptr<GBytes, BytesUnref> opened(g_bytes_new_static(": ok\n\n", 6));
    streams_.back()->append(opened.get());
}

void EventStreams::send(const std::string& event, const std::string& payload_json) {
    send_to("", event, payload_json);
}

void EventStreams::send_to(const std::string& page, const std::string& event,
                           const std::string& payload_json) {
    write(page,
          "data: {\"event\":" + to_json_text(event) + ",\"payload\":" + payload_json + "}\n\n");
}

void EventStreams::write(const std::string& page, std::string_view chunk) {
    // One copy of the chunk, shared by every stream it goes to.
    const std::unique_ptr<GBytes, BytesUnref> bytes(g_bytes_new(chunk.data(), chunk.size()));
    std::vector<std::unique_ptr<Stream>> behind;
    for (auto& stream : streams_) {
        if (!page.empty() && !stream->page.empty() && stream->page != page) {
            continue;
        }
        if (stream->unwritten > max_unwritten_bytes) {
            behind.push_back(std::move(stream));
        } else {
            stream->append(bytes.get());
        }
    }
    std::erase(streams_, nullptr);
    for (auto& stream : behind) {
        // Our handlers go before the connection does.
        const GObjectPtr<SoupServerMessage> msg(
            static_cast<SoupServerMessage*>(g_object_ref(stream->message.get())));
        stream.reset();
        const GObjectPtr<GIOStream> connection(soup_server_message_steal_connection(msg.get()));
        if (connection) {
            g_io_stream_close(connection.get(), nullptr, nullptr);
        }
        log::info(log::target_app, "closed an event stream whose reader fell behind");
    }
}

void EventStreams::on_finished(SoupServerMessage* msg, gpointer data) {
    std::erase_if(static_cast<EventStreams*>(data)->streams_,
                  [msg](const auto& stream) { return stream->message.get() == msg; });
}

gboolean EventStreams::on_keep_alive(gpointer data) {
    static_cast<EventStreams*>(data)->write("", ": keep-alive\n\n");
    return G_SOURCE_CONTINUE;
}

}  // namespace olix::shell::headless
