// The loopback HTTP server: the page's files, POST /ipc/<command>, the event
// stream and the test-control routes, all on the GLib main loop.

#include "shell/headless/http_server.hpp"

#include <malloc.h>
#include <sys/socket.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "common/byte_budget.hpp"
#include "common/json_input.hpp"
#include "common/try.hpp"
#include "shell/csp.hpp"
#include "shell/gobject.hpp"
#include "shell/headless/held_message.hpp"
#include "shell/main_loop.hpp"
#include "shell/os_facts.hpp"

namespace olix::shell::headless {

struct Body {
    nlohmann::json value = nlohmann::json::object();
    bool raw = false;           // not JSON
    std::string not_json = {};  // then why not
};

struct Refusal {
    guint status;
    std::string text;
    const char* allow = nullptr;  // with 405: the methods the path takes
};

namespace {

constexpr const char* json_type = "application/json";

// Above the largest call the page makes, the write of a large image as base64
// PNG text (a 48 MB picture); a larger body is refused before it is read.
constexpr goffset max_body_bytes = 64 * 1024 * 1024;
// A body this large is parsed on a worker, not on the main loop, which goes on
// serving meanwhile; smaller ones, all the page sends but its images, are
// parsed at once and reach their commands in the order they came.
constexpr gsize parse_here_bytes = 64 * 1024;
// After a body this large is parsed, the allocator is asked to give back what
// it keeps of the text's pieces and of the parser's work.
constexpr gsize trim_after_bytes = 16 * 1024 * 1024;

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

std::optional<std::string> percent_decode(std::string_view text) {
    const GText decoded(g_uri_unescape_segment(text.data(), text.data() + text.size(), nullptr));
    if (!decoded) {
        return std::nullopt;  // a broken escape, or an escaped NUL
    }
    return std::string(decoded.get());
}

const char* request_header(SoupServerMessage* msg, const char* name) {
    return soup_message_headers_get_one(soup_server_message_get_request_headers(msg), name);
}

// Which load of the page sends the request: X-Olix-Page, a name the page
// makes up when it loads (letters, digits, "-" and "_", at most 64), or empty
// without the header. Nothing when the header is there but no such name.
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

struct BytesUnref {
    void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using BytesPtr = std::unique_ptr<GBytes, BytesUnref>;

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

void respond(SoupServerMessage* msg, guint status, const char* content_type,
             std::string_view body) {
    soup_server_message_set_status(msg, status, nullptr);
    soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Cache-Control",
                                 "no-store");
    soup_server_message_set_response(msg, content_type, SOUP_MEMORY_COPY, body.data(), body.size());
}

// The same for a body that may be hundreds of megabytes: handed over, not copied.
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

void refuse(SoupServerMessage* msg, const Refusal& refusal) {
    if (refusal.allow != nullptr) {
        soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Allow",
                                     refusal.allow);
    }
    refuse(msg, refusal.status, refusal.text);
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

std::vector<std::string> plus(std::vector<std::string> hashes, std::string hash) {
    hashes.push_back(std::move(hash));
    return hashes;
}

}  // namespace

// Requests paused until their answer arrives. The answer may come from any
// thread, so it travels to the main loop and finds its request by number there;
// a request whose client went away has been forgotten by then.
class PendingCalls : public std::enable_shared_from_this<PendingCalls> {
public:
    explicit PendingCalls(Connections& connections) : connections_(connections) {}

    // Pauses the message; the Responder completes it with 200 and the answer's envelope.
    Responder hold(SoupServerMessage* msg) {
        soup_server_message_pause(msg);
        return hold(HeldMessage(msg, &PendingCalls::on_finished, this));
    }
    // The same for a message that park() paused and resume() gave back.
    Responder hold(HeldMessage paused) {
        const std::uint64_t id = next_id_++;
        calls_.emplace(id, std::move(paused));
        return Responder([weak = weak_from_this(), id](Answer answer) {
            post_to_main([weak, id, answer = std::move(answer)]() mutable {
                if (const auto self = weak.lock()) {
                    self->complete(id, std::move(answer));
                }
            });
        });
    }

    // Pauses the message until resume() with the number answered here.
    std::uint64_t park(SoupServerMessage* msg) {
        soup_server_message_pause(msg);
        const std::uint64_t id = next_id_++;
        calls_.emplace(id, HeldMessage(msg, &PendingCalls::on_finished, this));
        return id;
    }
    // The parked message, still paused; nothing when its client went away.
    std::optional<HeldMessage> resume(std::uint64_t id) {
        auto call = calls_.extract(id);
        if (call.empty()) {
            return std::nullopt;
        }
        return std::move(call.mapped());
    }

private:
    void complete(std::uint64_t id, Answer answer) {
        // Taken out first, so that whatever the server does next cannot reach this entry.
        const auto call = calls_.extract(id);
        if (call.empty()) {
            return;
        }
        SoupServerMessage* msg = call.mapped().get();
        std::string envelope = std::move(answer).envelope();
        if (!connections_.hold_answer(msg, envelope.size())) {
            envelope = Answer{false, connections_.answer_refusal()}.envelope();
        }
        respond_owned(msg, SOUP_STATUS_OK, json_type, std::move(envelope));
        soup_server_message_unpause(msg);
    }

    static void on_finished(SoupServerMessage* msg, gpointer data) {
        std::erase_if(static_cast<PendingCalls*>(data)->calls_,
                      [msg](const auto& entry) { return entry.second.get() == msg; });
    }

    Connections& connections_;
    std::map<std::uint64_t, HeldMessage> calls_;
    std::uint64_t next_id_ = 0;
};

namespace {

std::shared_ptr<AnswerBudget> answer_budget(App& app) {
    auto budget = app.state().get<AnswerBudget>();
    return budget ? budget : std::make_shared<AnswerBudget>();
}

}  // namespace

Server::Server(App& app, const Options& options, const TestRoutes& routes, std::string token)
    : app_(app),
      options_(options),
      routes_(routes),
      token_(std::move(token)),
      policy_(content_security_policy(options.script_hashes, options.page.link_metadata_origin)),
      os_script_(os_facts_script(options.live_screen) + page_settings_script(options.page)),
      index_policy_(
          content_security_policy(plus(options.script_hashes, script_hash_source(os_script_)),
                                  options.page.link_metadata_origin)),
      soup_(soup_server_new("server-header", nullptr, nullptr)),  // no Server header
      connections_(soup_.get(), options.request_time, options.idle_time, answer_budget(app)),
      pending_(std::make_shared<PendingCalls>(connections_)) {
    soup_server_add_early_handler(soup_.get(), nullptr, &Server::on_headers, this, nullptr);
    soup_server_add_handler(soup_.get(), nullptr, &Server::on_request, this, nullptr);
}

Result<> Server::listen(std::uint16_t port) {
    const auto refuse = [port](const GErrorPtr& error) {
        return fail("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " +
                    (error ? error->message : "unknown error"));
    };
    GError* raw_error = nullptr;
    const GObjectPtr<GSocket> socket(g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM,
                                                  G_SOCKET_PROTOCOL_TCP, &raw_error));
    if (!socket) {
        return refuse(GErrorPtr(raw_error));
    }
    // GLib's default queue holds 10; clients beyond it are turned away or
    // wait for their connect to be retried, seconds later.
    g_socket_set_listen_backlog(socket.get(), SOMAXCONN);
    const GObjectPtr<GSocketAddress> address(
        g_inet_socket_address_new_from_string("127.0.0.1", port));
    const bool listening = g_socket_bind(socket.get(), address.get(), TRUE, &raw_error) != FALSE &&
                           g_socket_listen(socket.get(), &raw_error) != FALSE;
    if (!listening) {
        return refuse(GErrorPtr(raw_error));
    }
    port_ = bound_port(socket.get());
    // Accepted by us and handed to the server library one by one: it
    // never listens itself.
    connections_.listen(adopt(static_cast<GSocket*>(g_object_ref(socket.get()))));
    const std::string authority = ":" + std::to_string(port_);
    hosts_ = {"127.0.0.1" + authority, "localhost" + authority};
    origins_ = {"http://" + hosts_[0], "http://" + hosts_[1]};
    return {};
}

std::uint16_t Server::bound_port(GSocket* socket) {
    const GObjectPtr<GSocketAddress> address(g_socket_get_local_address(socket, nullptr));
    if (address && G_IS_INET_SOCKET_ADDRESS(address.get())) {
        return g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(address.get()));
    }
    return 0;
}

void Server::on_headers(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*,
                        gpointer data) {
    static_cast<Server*>(data)->check_headers(msg, path);
}

void Server::on_request(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*,
                        gpointer data) {
    static_cast<Server*>(data)->route(msg, path);
}

void Server::check_headers(SoupServerMessage* msg, std::string_view path) {
    // A keep-alive connection that its client closes is never closed by the
    // server library and keeps its descriptor for good; one request per
    // connection costs nothing on loopback.
    soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Connection",
                                 "close");
    std::optional<Refusal> refusal = header_refusal(msg, path);
    const goffset body = announced_body(msg);
    if (!refusal && body > 0 && !connections_.expect_body(msg, static_cast<std::size_t>(body))) {
        refusal = Refusal{SOUP_STATUS_SERVICE_UNAVAILABLE,
                          "request refused: the bodies being received would be larger than " +
                              std::to_string(Connections::receiving_bytes >> 20) + " MiB"};
    }
    if (!refusal) {
        return;
    }
    if (body_follows(msg)) {
        connections_.refuse_unread(msg, unread_refusal(*refusal));
    } else {
        refuse(msg, *refusal);
    }
}

std::optional<Refusal> Server::header_refusal(SoupServerMessage* msg, std::string_view path) const {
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
    if (path.starts_with("/test/") && !options_.test_control) {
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
