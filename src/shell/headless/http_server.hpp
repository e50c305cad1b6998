#pragma once
// The loopback HTTP server: the page's files, POST /ipc/<command>, the event
// stream and the test-control routes, all on the GLib main loop, behind the
// gate of request_gate.hpp.

#include <libsoup/soup.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "common/error.hpp"
#include "shell/app.hpp"
#include "shell/headless/connections.hpp"
#include "shell/headless/event_streams.hpp"
#include "shell/headless/headless.hpp"
#include "shell/headless/held_message.hpp"
#include "shell/headless/request_gate.hpp"
#include "shell/headless/test_route.hpp"

namespace olix::shell::headless {

struct SoupServerDeleter {
    void operator()(SoupServer* server) const {
        soup_server_disconnect(server);
        g_object_unref(server);
    }
};

class PendingCalls;  // requests paused until their answer arrives
struct Body;         // a request's body as its handler reads it

class Server {
public:
    Server(App& app, const Options& options, const TestRoutes& routes, std::string token);

    Result<> listen(std::uint16_t port);

    std::uint16_t port() const { return port_; }
    const std::string& token() const { return gate_.token(); }
    void emit(const std::string& event, const std::string& payload_json) {
        streams_.send(event, payload_json);
    }
    void emit_to(const std::string& page, const std::string& event,
                 const std::string& payload_json) {
        streams_.send_to(page, event, payload_json);
    }

private:
    static std::uint16_t bound_port(GSocket* socket);

    static void on_headers(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*,
                           gpointer data);

    static void on_request(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*,
                           gpointer data);

    // Only for requests that the gate let through (http_routes.cpp).
    void route(SoupServerMessage* msg, std::string_view path);

    void serve_file(SoupServerMessage* msg, std::string_view path);

    void invoke(SoupServerMessage* msg, std::string_view encoded_command, std::string page);

    void test_control(SoupServerMessage* msg, std::string_view encoded_name);

    // What reads a parsed body. `paused` is null while the request is still
    // in its handler; otherwise the request waited, paused, while its body
    // was parsed, and goes on once it is answered.
    using BodyUse =
        std::function<void(SoupServerMessage* msg, Result<Body> body, HeldMessage* paused)>;
    // Parses the body of `msg` and hands it to `use`, on the main loop either way.
    void with_body(SoupServerMessage* msg, BodyUse use);
    // Answers an error at once.
    static void reply(SoupServerMessage* msg, HeldMessage* paused, guint status, std::string text);
    // What answers `msg` once its command has.
    Responder responder(SoupServerMessage* msg, HeldMessage* paused);

    App& app_;
    const TestRoutes& routes_;
    RequestGate gate_;
    std::string policy_;        // sent with every page file
    std::string os_script_;     // inline in index.html: system facts, page settings
    std::string index_policy_;  // index.html's policy, which allows that script
    std::uint16_t port_ = 0;
    // Declared before the requests it serves, so that it goes last: those drop
    // their handlers first and see nothing of the disconnection.
    std::unique_ptr<SoupServer, SoupServerDeleter> soup_;
    Connections connections_;
    std::shared_ptr<PendingCalls> pending_;
    EventStreams streams_;
};

}  // namespace olix::shell::headless
