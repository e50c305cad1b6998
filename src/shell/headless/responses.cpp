#include "shell/headless/responses.hpp"

#include <utility>

#include "shell/invoke.hpp"

namespace olix::shell::headless {

void respond(SoupServerMessage* msg, guint status, const char* content_type,
             std::string_view body) {
    soup_server_message_set_status(msg, status, nullptr);
    soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Cache-Control",
                                 "no-store");
    soup_server_message_set_response(msg, content_type, SOUP_MEMORY_COPY, body.data(), body.size());
}

void respond_owned(SoupServerMessage* msg, guint status, const char* content_type,
                   std::string body) {
    soup_server_message_set_status(msg, status, nullptr);
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
    soup_message_headers_replace(headers, "Cache-Control", "no-store");
    soup_message_headers_set_content_type(headers, content_type, nullptr);
    auto owned = std::make_unique<std::string>(std::move(body));
    const BytesPtr bytes(g_bytes_new_with_free_func(
        owned->data(), owned->size(),
        [](gpointer text) { std::unique_ptr<std::string>(static_cast<std::string*>(text)); },
        owned.get()));
    owned.release();  // the bytes own it now
    SoupMessageBody* response = soup_server_message_get_response_body(msg);
    soup_message_body_truncate(response);
    soup_message_body_append_bytes(response, bytes.get());
}

void refuse(SoupServerMessage* msg, guint status, std::string text) {
    respond(msg, status, json_type, Answer{false, std::move(text)}.envelope());
}

}  // namespace olix::shell::headless
