#include "shell/headless/connections.hpp"

#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <utility>

#include "common/log.hpp"

namespace olix::shell::headless {

namespace {

// An accept that failed (most likely for want of a descriptor) is tried again
// after this: the queue stays readable, so trying at once would spin.
constexpr guint retry_ms = 100;
// A refused client that reads its answer stops sending at once, and one that
// does not must not keep its connection from the others for long.
constexpr std::chrono::milliseconds drain_time{2000};
// After a connection that held this much has gone, the allocator is asked to
// give back what it keeps of it: a body arrives in small pieces, which it
// would otherwise keep for the next one.
constexpr std::size_t trim_after_bytes = std::size_t{16} << 20;
// ... that long after it has gone: the arguments of its call are let go on
// the thread that ran the command, once it has answered.
constexpr guint trim_delay_ms = 500;

bool same_address(GSocketAddress* a, GSocketAddress* b) {
    if (a == b) {
        return true;
    }
    if (a == nullptr || b == nullptr || !G_IS_INET_SOCKET_ADDRESS(a) ||
        !G_IS_INET_SOCKET_ADDRESS(b)) {
        return false;
    }
    auto* first = G_INET_SOCKET_ADDRESS(a);
    auto* second = G_INET_SOCKET_ADDRESS(b);
    return g_inet_socket_address_get_port(first) == g_inet_socket_address_get_port(second) &&
           g_inet_address_equal(g_inet_socket_address_get_address(first),
                                g_inet_socket_address_get_address(second)) != FALSE;
}

void remove_source(guint& id) {
    if (id != 0) {
        g_source_remove(std::exchange(id, 0));
    }
}

void destroy_source(GSource*& source) {
    if (source != nullptr) {
        g_source_destroy(source);
        g_source_unref(std::exchange(source, nullptr));
    }
}

guint after(std::chrono::milliseconds time, GSourceFunc function, gpointer data) {
    return g_timeout_add(
        static_cast<guint>(std::max<std::chrono::milliseconds::rep>(time.count(), 1)), function,
        data);
}

}  // namespace

// One accepted connection, from its accept until the library lets go of the
// stream it was handed.
struct Connections::Connection {
    Connection(Connections& owner_, GObjectPtr<GSocket> socket_, GObjectPtr<GSocketAddress> remote_)
        : owner(owner_), socket(std::move(socket_)), remote(std::move(remote_)) {}
    ~Connection() {
        remove_source(request_timer);
        remove_source(idle_timer);
        remove_source(drain_timer);
        destroy_source(draining);
        forget_message();
        if (!g_socket_is_closed(socket.get())) {
            g_socket_close(socket.get(), nullptr);
        }
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The request of this connection: its reading and writing are watched
    // until it goes, or the connection does.
    void watch(SoupServerMessage* msg) {
        forget_message();
        message = msg;
        g_object_weak_ref(G_OBJECT(msg), &Connection::on_message_gone, this);
        g_signal_connect(msg, "got-body", G_CALLBACK(&Connection::on_got_body), this);
        g_signal_connect(msg, "wrote-headers", G_CALLBACK(&Connection::on_wrote_headers), this);
        g_signal_connect(msg, "wrote-body-data", G_CALLBACK(&Connection::on_wrote_data), this);
        g_signal_connect(msg, "wrote-body", G_CALLBACK(&Connection::on_wrote_body), this);
    }

    void forget_message() {
        if (message != nullptr) {
            g_signal_handlers_disconnect_by_data(message, this);
            g_object_weak_unref(G_OBJECT(message), &Connection::on_message_gone, this);
            message = nullptr;
        }
    }

    // Ends the connection from under the library, which then reads the end of
    // the stream, or fails its write, and lets the connection go.
    void cut() { g_socket_shutdown(socket.get(), TRUE, TRUE, nullptr); }

    static void on_message_gone(gpointer data, GObject*) {
        static_cast<Connection*>(data)->message = nullptr;
    }

    static void on_got_body(SoupServerMessage*, gpointer data) {
        remove_source(static_cast<Connection*>(data)->request_timer);
    }

    // An event stream writes whenever it has something to write, and has a
    // bound of its own; only answers of a known length are timed.
    static void on_wrote_headers(SoupServerMessage* msg, gpointer data) {
        auto& connection = *static_cast<Connection*>(data);
        SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
        if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CHUNKED) {
            return;
        }
        connection.last_write = g_get_monotonic_time();
        remove_source(connection.idle_timer);
        connection.idle_timer =
            after(connection.owner.idle_time_, &Connection::on_idle_time, &connection);
    }

    static void on_wrote_data(SoupServerMessage*, guint, gpointer data) {
        static_cast<Connection*>(data)->last_write = g_get_monotonic_time();
    }

    static void on_wrote_body(SoupServerMessage*, gpointer data) {
        remove_source(static_cast<Connection*>(data)->idle_timer);
    }

    static gboolean on_request_time(gpointer data) {
        auto& connection = *static_cast<Connection*>(data);
        connection.request_timer = 0;
        connection.cut();
        return G_SOURCE_REMOVE;
    }

    static gboolean on_idle_time(gpointer data) {
        auto& connection = *static_cast<Connection*>(data);
        connection.idle_timer = 0;
        const auto idle = std::chrono::microseconds(g_get_monotonic_time() - connection.last_write);
        const auto left = connection.owner.idle_time_ -
                          std::chrono::duration_cast<std::chrono::milliseconds>(idle);
        if (left.count() > 0) {
            connection.idle_timer = after(left, &Connection::on_idle_time, &connection);
        } else {
            connection.cut();
        }
        return G_SOURCE_REMOVE;
    }

    static gboolean on_drain(GSocket* socket, GIOCondition, gpointer data) {
        std::array<char, 64 * 1024> dropped{};
        for (;;) {
            GError* raw = nullptr;
            const gssize got = g_socket_receive_with_blocking(socket, dropped.data(),
                                                              dropped.size(), FALSE, nullptr, &raw);
            const GErrorPtr error(raw);
            if (got > 0) {
                continue;
            }
            if (got < 0 && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK)) {
                return G_SOURCE_CONTINUE;
            }
            break;  // the client's end, or its failure
        }
        auto& connection = *static_cast<Connection*>(data);
        connection.owner.end_drain(connection);
        return G_SOURCE_REMOVE;
    }

    static gboolean on_drain_time(gpointer data) {
        auto& connection = *static_cast<Connection*>(data);
        connection.drain_timer = 0;
        connection.owner.end_drain(connection);
        return G_SOURCE_REMOVE;
    }

    Connections& owner;
    GObjectPtr<GSocket> socket;
    GObjectPtr<GSocketAddress> remote;
    SoupServerMessage* message = nullptr;  // not owned: it holds the connection
    guint request_timer = 0;               // until the whole request is in
    guint idle_timer = 0;                  // while an answer is written
    gint64 last_write = 0;                 // when the client last took some of it
    BudgetHold body;                       // the body on its way in
    BudgetHold answer;                     // the answer on its way out
    std::size_t most = 0;                  // the largest of the two
    // While a refused body is read and dropped: the stream taken from the library.
    GObjectPtr<GIOStream> stolen;
    GSource* draining = nullptr;
    guint drain_timer = 0;
};

Connections::Connections(SoupServer* server, std::chrono::milliseconds request_time,
                         std::chrono::milliseconds idle_time, std::shared_ptr<AnswerBudget> answers)
    : server_(server),
      request_time_(request_time),
      idle_time_(idle_time),
      answers_(std::move(answers)),
      started_handler_(g_signal_connect(server, "request-started",
                                        G_CALLBACK(&Connections::on_request_started), this)) {}

Connections::~Connections() {
    g_signal_handler_disconnect(server_, started_handler_);
    stop_watching();
    remove_source(retry_);
    remove_source(trim_);
    for (auto& [stream, connection] : open_) {
        g_object_weak_unref(stream, &Connections::on_stream_gone, this);
    }
    open_.clear();
}

std::size_t Connections::capacity() {
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) {
        files.rlim_cur = 1 << 16;
    }
    const auto limit = static_cast<std::size_t>(files.rlim_cur);
    const std::size_t kept = std::max(kept_descriptors, limit / 4);
    return limit > 2 * kept ? limit - kept : limit / 2;
}

void Connections::listen(GObjectPtr<GSocket> socket) {
    listener_ = std::move(socket);
    g_socket_set_blocking(listener_.get(), FALSE);
    watch_listener();
}

void Connections::watch_listener() {
    if (incoming_ != nullptr || retry_ != 0 || !listener_) {
        return;
    }
    incoming_ = g_socket_create_source(listener_.get(), G_IO_IN, nullptr);
    g_source_set_callback(incoming_, G_SOURCE_FUNC(&Connections::on_incoming), this, nullptr);
    g_source_attach(incoming_, nullptr);
}

void Connections::stop_watching() {
    destroy_source(incoming_);
}

gboolean Connections::on_incoming(GSocket*, GIOCondition, gpointer self) {
    auto& connections = *static_cast<Connections*>(self);
    connections.accept_waiting();
    return connections.incoming_ != nullptr ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

gboolean Connections::on_retry(gpointer self) {
    auto& connections = *static_cast<Connections*>(self);
    connections.retry_ = 0;
    connections.watch_listener();
    return G_SOURCE_REMOVE;
}

gboolean Connections::on_trim(gpointer self) {
    static_cast<Connections*>(self)->trim_ = 0;
    malloc_trim(0);
    return G_SOURCE_REMOVE;
}

void Connections::accept_waiting() {
    while (open_.size() < capacity()) {
        GError* raw = nullptr;
        GSocket* accepted = g_socket_accept(listener_.get(), nullptr, &raw);
        const GErrorPtr error(raw);
        if (accepted == nullptr) {
            if (!g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_WOULD_BLOCK)) {
                stop_watching();
                retry_ = g_timeout_add(retry_ms, &Connections::on_retry, this);
            }
            return;
        }
        add(GObjectPtr<GSocket>(accepted));
    }
    // The rest wait in the listen queue until a connection goes.
    stop_watching();
    if (!told_full_) {
        told_full_ = true;
        log::warn(log::target_app, "the loopback server holds " + std::to_string(open_.size()) +
                                       " connections, as many as the descriptor limit leaves "
                                       "room for; the next ones wait");
    }
}

void Connections::add(GObjectPtr<GSocket> socket) {
    const GObjectPtr<GSocketAddress> local(g_socket_get_local_address(socket.get(), nullptr));
    GObjectPtr<GSocketAddress> remote(g_socket_get_remote_address(socket.get(), nullptr));
    if (!local || !remote) {
        return;  // its client has gone already
    }
    // Answers go out as they are written, not held back for more.
    g_socket_set_option(socket.get(), IPPROTO_TCP, TCP_NODELAY, TRUE, nullptr);
    const GObjectPtr<GSocketConnection> stream(
        g_socket_connection_factory_create_connection(socket.get()));
    auto connection = std::make_unique<Connection>(*this, std::move(socket), std::move(remote));
    Connection& made = *connection;
    g_object_weak_ref(G_OBJECT(stream.get()), &Connections::on_stream_gone, this);
    open_.emplace(G_OBJECT(stream.get()), std::move(connection));
    made.request_timer = after(request_time_, &Connection::on_request_time, &made);
    GError* raw = nullptr;
    soup_server_accept_iostream(server_, G_IO_STREAM(stream.get()), local.get(), made.remote.get(),
                                &raw);
    g_clear_error(&raw);  // not accepted: the stream goes below, and the connection with it
}

Connections::Connection* Connections::find(SoupServerMessage* msg) {
    GSocketAddress* remote = soup_server_message_get_remote_address(msg);
    if (remote == nullptr) {
        return nullptr;
    }
    for (auto& [stream, connection] : open_) {
        if (same_address(connection->remote.get(), remote)) {
            return connection.get();
        }
    }
    return nullptr;
}

void Connections::on_request_started(SoupServer*, SoupServerMessage* msg, gpointer self) {
    if (Connection* connection = static_cast<Connections*>(self)->find(msg)) {
        connection->watch(msg);
    }
}

void Connections::on_stream_gone(gpointer self, GObject* stream) {
    auto& connections = *static_cast<Connections*>(self);
    const auto gone = connections.open_.find(stream);
    if (gone == connections.open_.end()) {
        return;
    }
    if (gone->second->most >= trim_after_bytes && connections.trim_ == 0) {
        connections.trim_ = g_timeout_add(trim_delay_ms, &Connections::on_trim, self);
    }
    connections.open_.erase(gone);  // closes its socket, if the library did not
    const std::size_t room = capacity();
    if (connections.open_.size() < room / 2) {
        connections.told_full_ = false;  // a flood that comes again is told again
    }
    if (connections.open_.size() < room) {
        connections.watch_listener();
    }
}

bool Connections::count_against(SoupServerMessage* msg, std::size_t bytes,
                                std::shared_ptr<ByteBudget> budget, BudgetHold Connection::*slot) {
    if (bytes < counted_bytes) {
        return true;
    }
    Connection* connection = find(msg);
    if (connection == nullptr) {
        return true;  // its client has gone: nothing will be read or sent
    }
    auto hold = BudgetHold::take(std::move(budget), bytes);
    if (!hold) {
        return false;
    }
    connection->*slot = std::move(*hold);
    connection->most = std::max(connection->most, bytes);
    return true;
}

bool Connections::expect_body(SoupServerMessage* msg, std::size_t bytes) {
    return count_against(msg, bytes, receiving_, &Connection::body);
}

BudgetHold Connections::take_body(SoupServerMessage* msg) {
    Connection* connection = find(msg);
    return connection != nullptr ? std::move(connection->body) : BudgetHold();
}

bool Connections::hold_answer(SoupServerMessage* msg, std::size_t bytes) {
    return count_against(msg, bytes, answers_, &Connection::answer);
}

void Connections::refuse_unread(SoupServerMessage* msg, const std::string& answer) {
    Connection* connection = find(msg);
    GObjectPtr<GIOStream> stream(soup_server_message_steal_connection(msg));
    if (!stream) {
        return;
    }
    // A few hundred bytes on a connection that has sent nothing else yet: the
    // socket takes them at once.
    g_output_stream_write_all(g_io_stream_get_output_stream(stream.get()), answer.data(),
                              answer.size(), nullptr, nullptr, nullptr);
    if (connection == nullptr) {
        g_io_stream_close(stream.get(), nullptr, nullptr);
        return;
    }
    remove_source(connection->request_timer);
    connection->forget_message();
    connection->body.reset();
    connection->stolen = std::move(stream);
    drain(*connection);
}

void Connections::drain(Connection& connection) {
    // The answer is all there is: the client sees the end after it, and stops
    // sending once it has read it.
    g_socket_shutdown(connection.socket.get(), FALSE, TRUE, nullptr);
    connection.draining = g_socket_create_source(
        connection.socket.get(), static_cast<GIOCondition>(G_IO_IN | G_IO_HUP), nullptr);
    g_source_set_callback(connection.draining, G_SOURCE_FUNC(&Connection::on_drain), &connection,
                          nullptr);
    g_source_attach(connection.draining, nullptr);
    connection.drain_timer =
        after(std::min(request_time_, drain_time), &Connection::on_drain_time, &connection);
}

void Connections::end_drain(Connection& connection) {
    remove_source(connection.drain_timer);
    destroy_source(connection.draining);
    g_socket_close(connection.socket.get(), nullptr);
    // Last: letting go of the stream may end `connection` itself.
    const GObjectPtr<GIOStream> stolen = std::move(connection.stolen);
}

}  // namespace olix::shell::headless
