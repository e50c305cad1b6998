#pragma once
// The loopback server's connections, accepted here rather than by the HTTP
// library, so that no client can hold one for ever or take every descriptor:
// - each connection serves one request and is closed after its answer, the
//   library's own answers included (it keeps a connection only for a server
//   that listens through it);
// - one whose request, headers and body, has not all arrived within the
//   request time is closed, and so is one whose client takes nothing of its
//   answer for the idle time;
// - the bodies being received, and the answers waiting to be sent, are
//   counted against a bound for all connections together;
// - while as many are open as the descriptor limit leaves room for, the rest
//   wait in the listen queue.

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <string>

#include "common/byte_budget.hpp"
#include "shell/gobject.hpp"

namespace olix::shell::headless {

class Connections {
public:
    // Descriptors left to the rest of the program (the database, logs, models,
    // the sound system) whatever the clients do.
    static constexpr std::size_t kept_descriptors = 256;
    // The bodies being received at once, in all: four of the largest, a few
    // times more than the page sends at once.
    static constexpr std::size_t receiving_bytes = std::size_t{256} << 20;
    // Bodies and answers smaller than this are not counted: one a
    // connection, they are bounded by the connections already, and the
    // page's own calls always go through.
    static constexpr std::size_t counted_bytes = std::size_t{64} << 10;

    Connections(SoupServer* server, std::chrono::milliseconds request_time,
                std::chrono::milliseconds idle_time, std::shared_ptr<AnswerBudget> answers);
    ~Connections();
    Connections(const Connections&) = delete;
    Connections& operator=(const Connections&) = delete;

    // Starts accepting on `socket`, which listens already.
    void listen(GObjectPtr<GSocket> socket);

    // Sends `answer`, a whole HTTP response, to the client of a request whose
    // body has not been read, and closes the connection. What the client still
    // sends meanwhile is read and dropped for up to two seconds: closed
    // with it unread, the connection would be reset and the client might never
    // see the answer.
    void refuse_unread(SoupServerMessage* msg, const std::string& answer);

    // Counts the body that the headers of `msg` announce among the bodies
    // being received; false when it would take them past receiving_bytes.
    bool expect_body(SoupServerMessage* msg, std::size_t bytes);
    // The count of the body of `msg`, for whoever holds the body from now on.
    BudgetHold take_body(SoupServerMessage* msg);
    // Counts the answer of `msg` until its connection ends; false when it
    // would take the answers waiting to be sent past their budget.
    bool hold_answer(SoupServerMessage* msg, std::size_t bytes);
    // The refusal of an answer that hold_answer() did not count.
    std::string answer_refusal() const { return answers_->refusal(); }

    // How many connections may be open at once under the current limit.
    static std::size_t capacity();

private:
    struct Connection;

    void watch_listener();
    void stop_watching();
    void accept_waiting();
    void add(GObjectPtr<GSocket> socket);
    Connection* find(SoupServerMessage* msg);
    // Counts `bytes` of msg's connection against `budget`, kept in its `slot`
    // until the connection goes; small amounts are not counted.
    bool count_against(SoupServerMessage* msg, std::size_t bytes,
                       std::shared_ptr<ByteBudget> budget, BudgetHold Connection::*slot);
    void drain(Connection& connection);
    void end_drain(Connection& connection);

    static gboolean on_incoming(GSocket*, GIOCondition, gpointer self);
    static gboolean on_retry(gpointer self);
    static void on_request_started(SoupServer*, SoupServerMessage* msg, gpointer self);
    static void on_stream_gone(gpointer self, GObject* stream);
    static gboolean on_trim(gpointer self);

    SoupServer* server_;
    std::chrono::milliseconds request_time_;
    std::chrono::milliseconds idle_time_;
    std::shared_ptr<ByteBudget> receiving_ = std::make_shared<ByteBudget>(receiving_bytes);
    std::shared_ptr<AnswerBudget> answers_;
    gulong started_handler_ = 0;
    GObjectPtr<GSocket> listener_;
    GSource* incoming_ = nullptr;  // while accepting
    guint retry_ = 0;              // after an accept that failed
    bool told_full_ = false;       // the log says so once a flood, not once a connection
    guint trim_ = 0;               // once a connection that held much has gone
    // By the stream the library was handed, which it lets go when it is done.
    std::map<GObject*, std::unique_ptr<Connection>> open_;
};

}  // namespace olix::shell::headless
