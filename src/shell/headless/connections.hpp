#pragma once
// The loopback server's connections, accepted here rather than by the HTTP
// library, so that no client can hold one for ever or take every descriptor:
// - each connection serves one request and is closed after its answer, the
//   library's own answers included (it keeps a connection only for a server
//   that listens through it);
// - one whose request headers have not all arrived within the header time is
//   closed;
// - while as many are open as the descriptor limit leaves room for, the rest
//   wait in the listen queue.

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <string>

#include "shell/gobject.hpp"

namespace olix::shell::headless {

class Connections {
public:
    // Descriptors left to the rest of the program (the database, logs, models,
    // the sound system) whatever the clients do.
    static constexpr std::size_t kept_descriptors = 128;

    Connections(SoupServer* server, std::chrono::milliseconds header_time);
    ~Connections();
    Connections(const Connections&) = delete;
    Connections& operator=(const Connections&) = delete;

    // Starts accepting on `socket`, which listens already.
    void listen(GObjectPtr<GSocket> socket);

    // Sends `answer`, a whole HTTP response, to the client of a request whose
    // body has not been read, and closes the connection. What the client still
    // sends meanwhile is read and dropped for up to the header time: closed
    // with it unread, the connection would be reset and the client might never
    // see the answer.
    void refuse_unread(SoupServerMessage* msg, const std::string& answer);

    // How many connections may be open at once under the current limit.
    static std::size_t capacity();

private:
    struct Connection;

    void watch_listener();
    void stop_watching();
    void accept_waiting();
    void add(GObjectPtr<GSocket> socket);
    Connection* find(SoupServerMessage* msg);
    void drain(Connection& connection);
    void end_drain(Connection& connection);

    static gboolean on_incoming(GSocket*, GIOCondition, gpointer self);
    static gboolean on_retry(gpointer self);
    static void on_request_started(SoupServer*, SoupServerMessage* msg, gpointer self);
    static void on_got_headers(SoupServerMessage* msg, gpointer self);
    static void on_stream_gone(gpointer self, GObject* stream);

    SoupServer* server_;
    std::chrono::milliseconds header_time_;
    gulong started_handler_ = 0;
    GObjectPtr<GSocket> listener_;
    GSource* incoming_ = nullptr;  // while accepting
    guint retry_ = 0;              // after an accept that failed
    bool told_full_ = false;       // the log says so once a flood, not once a connection
    // By the stream the library was handed, which it lets go when it is done.
    std::map<GObject*, std::unique_ptr<Connection>> open_;
};

}  // namespace olix::shell::headless
