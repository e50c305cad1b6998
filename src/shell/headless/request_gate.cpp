#include "shell/headless/request_gate.hpp"

#include <algorithm>

#include "shell/headless/responses.hpp"
#include "shell/invoke.hpp"

namespace olix::shell::headless {

namespace {

// Above the largest call the page makes, the write of a large image as base64
// PNG text (a 48 MB picture); a larger body is refused before it is read.
constexpr goffset max_body_bytes = 64 * 1024 * 1024;

// No early exit: the time taken must not tell a guesser how much of the token was right.
bool same_secret(std::string_view given, std::string_view secret) {
    if (given.size() != secret.size()) {
        return false;
    }
    unsigned char difference = 0;
    for (std::size_t i = 0; i < secret.size(); ++i) {
        difference = static_cast<unsigned char>(difference | (given[i] ^ secret[i]));
    }
    return difference == 0;
}

void refuse(SoupServerMessage* msg, const Refusal& refusal) {
    if (refusal.allow != nullptr) {
        soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Allow",
                                     refusal.allow);
    }
    headless::refuse(msg, refusal.status, refusal.text);
}

// The whole answer to a request whose body is refused unread: the server
// library would read all of the body before it sent any answer, so this one
// is written by hand on the connection taken over from the library.
std::string unread_refusal(const Refusal& refusal) {
    const std::string body = Answer{false, refusal.text}.envelope();
    const std::string allow =
        refusal.allow != nullptr ? std::string("\r\nAllow: ") + refusal.allow : "";
    return "HTTP/1.1 " + std::to_string(refusal.status) + " " +
           soup_status_get_phrase(refusal.status) + "\r\nContent-Type: " + json_type +
           "\r\nContent-Length: " + std::to_string(body.size()) + allow +
           "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + body;
}

// Whether a body is on its way that the server library would read before answering.
bool body_follows(SoupServerMessage* msg) {
    SoupMessageHeaders* headers = soup_server_message_get_request_headers(msg);
    if ((soup_message_headers_get_expectations(headers) & SOUP_EXPECTATION_CONTINUE) != 0) {
        return false;  // the client waits for our word before it sends the body
    }
    const SoupEncoding encoding = soup_message_headers_get_encoding(headers);
    return encoding == SOUP_ENCODING_CHUNKED ||
           (encoding == SOUP_ENCODING_CONTENT_LENGTH &&
            soup_message_headers_get_content_length(headers) > 0);
}

// The bytes of body that the headers announce, chunked or not.
goffset announced_body(SoupServerMessage* msg) {
    SoupMessageHeaders* headers = soup_server_message_get_request_headers(msg);
    switch (soup_message_headers_get_encoding(headers)) {
        case SOUP_ENCODING_CONTENT_LENGTH:
            return soup_message_headers_get_content_length(headers);
        case SOUP_ENCODING_NONE:
            return 0;
        default:
            return -1;  // no length told
    }
}

}  // namespace

const char* request_header(SoupServerMessage* msg, const char* name) {
    return soup_message_headers_get_one(soup_server_message_get_request_headers(msg), name);
}

std::optional<std::string> page_of(SoupServerMessage* msg) {
    const char* header = request_header(msg, "X-Olix-Page");
    if (header == nullptr) {
        return std::string();
    }
    const std::string_view page = header;
    const bool named = !page.empty() && page.size() <= 64 && std::ranges::all_of(page, [](char c) {
        return g_ascii_isalnum(c) || c == '-' || c == '_';
    });
    return named ? std::optional<std::string>(page) : std::nullopt;
}

void RequestGate::admit(std::uint16_t port) {
    const std::string authority = ":" + std::to_string(port);
    hosts_ = {"127.0.0.1" + authority, "localhost" + authority};
    origins_ = {"http://" + hosts_[0], "http://" + hosts_[1]};
}

void RequestGate::check_headers(SoupServerMessage* msg, std::string_view path,
                                Connections& connections) const {
    // A keep-alive connection that its client closes is never closed by the
    // server library and keeps its descriptor for good; one request per
    // connection costs nothing on loopback.
    soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Connection",
                                 "close");
    std::optional<Refusal> refusal = header_refusal(msg, path);
    const goffset body = announced_body(msg);
    if (!refusal && body > 0 && !connections.expect_body(msg, static_cast<std::size_t>(body))) {
        refusal = Refusal{SOUP_STATUS_SERVICE_UNAVAILABLE,
                          "request refused: the bodies being received would be larger than " +
                              std::to_string(Connections::receiving_bytes >> 20) + " MiB"};
    }
    if (!refusal) {
        return;
    }
    if (body_follows(msg)) {
        connections.refuse_unread(msg, unread_refusal(*refusal));
    } else {
        refuse(msg, *refusal);
    }
}

std::optional<Refusal> RequestGate::header_refusal(SoupServerMessage* msg,
                                                   std::string_view path) const {
    // A web page may reach a loopback port too, directly or through a name
    // that it re-binds to 127.0.0.1; both show in Host and Origin.
    const char* host = request_header(msg, "Host");
    if (host == nullptr || (host != hosts_[0] && host != hosts_[1])) {
        return Refusal{SOUP_STATUS_FORBIDDEN, "request refused: wrong Host"};
    }
    const char* origin = request_header(msg, "Origin");
    if (origin != nullptr && origin != origins_[0] && origin != origins_[1]) {
        return Refusal{SOUP_STATUS_FORBIDDEN, "request refused: foreign Origin"};
    }
    const bool events = path == "/events";
    const bool calls = path.starts_with("/ipc/") || path.starts_with("/test/");
    if (events || calls) {
        const char* token = request_header(msg, "X-Olix-Token");
        if (token == nullptr || !same_secret(token, token_)) {
            return Refusal{SOUP_STATUS_UNAUTHORIZED,
                           "request refused: missing or wrong X-Olix-Token"};
        }
        if (!page_of(msg)) {
            return Refusal{SOUP_STATUS_BAD_REQUEST, "request refused: malformed X-Olix-Page"};
        }
    }
    if (path.starts_with("/test/") && !test_control_) {
        return Refusal{SOUP_STATUS_NOT_FOUND, "test control is off"};
    }
    const std::string_view method = soup_server_message_get_method(msg);
    const char* allowed = events ? "GET" : calls ? "POST" : "GET, HEAD";
    const bool allowed_method = events  ? method == "GET"
                                : calls ? method == "POST"
                                        : method == "GET" || method == "HEAD";
    if (!allowed_method) {
        return Refusal{SOUP_STATUS_METHOD_NOT_ALLOWED, "method not allowed", allowed};
    }
    const goffset body = announced_body(msg);
    if (body < 0) {
        return Refusal{SOUP_STATUS_LENGTH_REQUIRED,
                       "request refused: a body needs a Content-Length"};
    }
    if (body > max_body_bytes) {
        return Refusal{SOUP_STATUS_REQUEST_ENTITY_TOO_LARGE,
                       "request refused: the body is larger than 64 MiB"};
    }
    // Only a call reads a body; anywhere else one would be read for nothing.
    if (body > 0 && !calls) {
        return Refusal{SOUP_STATUS_REQUEST_ENTITY_TOO_LARGE,
                       "request refused: this request takes no body"};
    }
    return std::nullopt;
}

}  // namespace olix::shell::headless
