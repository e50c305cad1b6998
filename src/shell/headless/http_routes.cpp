// The routes of the loopback server, for requests that the gate let through:
// the page's files, POST /ipc/<command>, the event stream and POST /test/<name>.

#include <malloc.h>

#include <optional>
#include <string_view>
#include <utility>

#include "common/json_input.hpp"
#include "common/try.hpp"
#include "shell/assets.hpp"
#include "shell/gobject.hpp"
#include "shell/headless/http_server.hpp"
#include "shell/headless/pending_calls.hpp"
#include "shell/headless/request_gate.hpp"
#include "shell/headless/responses.hpp"
#include "shell/main_loop.hpp"

namespace olix::shell::headless {

struct Body {
    nlohmann::json value = nlohmann::json::object();
    bool raw = false;           // not JSON
    std::string not_json = {};  // then why not
};

namespace {

// A body this large is parsed on a worker, not on the main loop, which goes on
// serving meanwhile; smaller ones, all the page sends but its images, are
// parsed at once and reach their commands in the order they came.
constexpr gsize parse_here_bytes = 64 * 1024;
// After a body this large is parsed, the allocator is asked to give back what
// it keeps of the text's pieces and of the parser's work.
constexpr gsize trim_after_bytes = 16 * 1024 * 1024;

std::optional<std::string> percent_decode(std::string_view text) {
    const GText decoded(g_uri_unescape_segment(text.data(), text.data() + text.size(), nullptr));
    if (!decoded) {
        return std::nullopt;  // a broken escape, or an escaped NUL
    }
    return std::string(decoded.get());
}

// The body of the request in one piece; the message keeps none of it.
BytesPtr take_request_body(SoupServerMessage* msg) {
    SoupMessageBody* body = soup_server_message_get_request_body(msg);
    BytesPtr bytes(soup_message_body_flatten(body));
    soup_message_body_truncate(body);
    return bytes;
}

std::string_view text_of(GBytes* bytes) {
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    return size == 0 ? std::string_view() : std::string_view(data, size);
}

// An error only for JSON of a shape refused before it is built; other text
// that is not JSON is a raw body.
Result<Body> parse_body(std::string_view text) {
    if (text.empty()) {
        return Body{};
    }
    OLIX_TRY_AS(JsonInput input, parse_json_input(text));
    if (input.value.is_discarded()) {
        return Body{nlohmann::json::object(), true, std::move(input.not_json)};
    }
    return Body{std::move(input.value), false};
}

// The page's facts about the system go first in <head>, before any script of the page.
std::string with_os_facts(std::string html, const std::string& script) {
    const std::string tag = "<script>" + script + "</script>";
    std::size_t head = html.find("<head");
    // Not <header>: the tag name ends at '>' or a space.
    while (head != std::string::npos && head + 5 < html.size() && html[head + 5] != '>' &&
           html[head + 5] != ' ') {
        head = html.find("<head", head + 5);
    }
    const std::size_t open_end = head == std::string::npos ? head : html.find('>', head);
    html.insert(open_end == std::string::npos ? 0 : open_end + 1, tag);
    return html;
}

}  // namespace

void Server::route(SoupServerMessage* msg, std::string_view path) {
    // The method, the token and the body were checked on the headers.
    if (path == "/events") {
        return streams_.open(msg, page_of(msg).value_or(""));
    }
    if (path.starts_with("/ipc/")) {
        return invoke(msg, path.substr(std::string_view("/ipc/").size()),
                      page_of(msg).value_or(""));
    }
    if (path.starts_with("/test/")) {
        return test_control(msg, path.substr(std::string_view("/test/").size()));
    }
    serve_file(msg, path);
}

void Server::serve_file(SoupServerMessage* msg, std::string_view path) {
    const std::optional<std::string> key =
        path == "/" ? std::optional<std::string>("/index.html") : percent_decode(path);
    const auto& assets = app_.context().assets;
    std::optional<std::string> file = key && assets ? assets->get(*key) : std::nullopt;
    if (!file) {
        return refuse(msg, SOUP_STATUS_NOT_FOUND, "no such file");
    }
    const bool index = *key == "/index.html";
    if (index) {
        file = with_os_facts(std::move(*file), os_script_);
    }
    soup_message_headers_replace(soup_server_message_get_response_headers(msg),
                                 "Content-Security-Policy",
                                 (index ? index_policy_ : policy_).c_str());
    respond(msg, SOUP_STATUS_OK, std::string(mime_type(*key)).c_str(), *file);
}

void Server::with_body(SoupServerMessage* msg, BodyUse use) {
    BudgetHold counted = connections_.take_body(msg);
    BytesPtr bytes = take_request_body(msg);
    const gsize size = g_bytes_get_size(bytes.get());
    if (size < parse_here_bytes) {
        return use(msg, parse_body(text_of(bytes.get())), nullptr);
    }
    const std::uint64_t id = pending_->park(msg);
    const bool spawned = app_.runtime().spawn([pending = std::weak_ptr(pending_), id,
                                               use = std::move(use), bytes = std::move(bytes),
                                               counted = std::move(counted), size]() mutable {
        Result<Body> body = parse_body(text_of(bytes.get()));
        bytes.reset();
        counted.reset();
        if (size >= trim_after_bytes) {
            malloc_trim(0);
        }
        post_to_main([pending, id, use = std::move(use), body = std::move(body)]() mutable {
            if (const auto calls = pending.lock()) {
                if (auto paused = calls->resume(id)) {
                    use(paused->get(), std::move(body), &*paused);
                }
            }
        });
    });
    if (!spawned) {
        if (pending_->resume(id)) {
            refuse(msg, SOUP_STATUS_SERVICE_UNAVAILABLE, "request refused: shutting down");
            soup_server_message_unpause(msg);
        }
    }
}

void Server::reply(SoupServerMessage* msg, HeldMessage* paused, guint status, std::string text) {
    refuse(msg, status, std::move(text));
    if (paused != nullptr) {
        soup_server_message_unpause(msg);
    }
}

Responder Server::responder(SoupServerMessage* msg, HeldMessage* paused) {
    return paused != nullptr ? pending_->hold(std::move(*paused)) : pending_->hold(msg);
}

void Server::invoke(SoupServerMessage* msg, std::string_view encoded_command, std::string page) {
    std::optional<std::string> command = percent_decode(encoded_command);
    if (!command) {
        return refuse(msg, SOUP_STATUS_BAD_REQUEST, "malformed command name");
    }
    with_body(msg, [this, command = std::move(*command), page = std::move(page)](
                       SoupServerMessage* call, Result<Body> body, HeldMessage* paused) mutable {
        if (!body) {
            return reply(
                call, paused, SOUP_STATUS_BAD_REQUEST,
                "invalid arguments for command `" + command + "`: " + body.error().message());
        }
        app_.handle(Invoke{std::move(command), std::move(body->value), body->raw, "main",
                           responder(call, paused), true, std::move(page),
                           std::move(body->not_json)});
    });
}

void Server::test_control(SoupServerMessage* msg, std::string_view encoded_name) {
    const std::optional<std::string> name = percent_decode(encoded_name);
    if (!name) {
        return refuse(msg, SOUP_STATUS_BAD_REQUEST, "malformed test control name");
    }
    const auto found = routes_.find(*name);
    if (found == routes_.end()) {
        return refuse(msg, SOUP_STATUS_NOT_FOUND, "unknown test control " + *name);
    }
    with_body(msg, [this, name = *name, handler = found->second](
                       SoupServerMessage* call, Result<Body> body, HeldMessage* paused) {
        if (!body || body->raw || !body->value.is_object()) {
            // Every route reads named fields, so it is handed an object only.
            const std::string why = !body       ? body.error().message()
                                    : body->raw ? "the body is not JSON"
                                                : "the body is not a JSON object";
            return reply(call, paused, SOUP_STATUS_BAD_REQUEST,
                         "test control " + name + ": " + why);
        }
        handler(body->value, responder(call, paused));
    });
}

}  // namespace olix::shell::headless
