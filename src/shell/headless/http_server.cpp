// The loopback HTTP server: its socket, its handlers and the policies it
// sends; the gate and the routes are in request_gate.cpp and http_routes.cpp.

#include "shell/headless/http_server.hpp"

#include <sys/socket.h>

#include <utility>
#include <vector>

#include "shell/csp.hpp"
#include "shell/gobject.hpp"
#include "shell/headless/pending_calls.hpp"
#include "shell/os_facts.hpp"

namespace olix::shell::headless {

namespace {

std::vector<std::string> plus(std::vector<std::string> hashes, std::string hash) {
    hashes.push_back(std::move(hash));
    return hashes;
}

std::shared_ptr<AnswerBudget> answer_budget(App& app) {
    auto budget = app.state().get<AnswerBudget>();
    return budget ? budget : std::make_shared<AnswerBudget>();
}

}  // namespace

Server::Server(App& app, const Options& options, const TestRoutes& routes, std::string token)
    : app_(app),
      routes_(routes),
      gate_(std::move(token), options.test_control),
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
    gate_.admit(port_);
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
    auto* server = static_cast<Server*>(data);
    server->gate_.check_headers(msg, path, server->connections_);
}

void Server::on_request(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*,
                        gpointer data) {
    static_cast<Server*>(data)->route(msg, path);
}

}  // namespace olix::shell::headless
