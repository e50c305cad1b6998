// The server's connections: one request each, closed after their answer or
// their request time, bodies and answers held to their bounds, clients queued.

#include "headless_fixture.hpp"

namespace olix::headless_testing {
namespace {

// Browsers and curl keep a connection open after the answer and close it
// later themselves; the server must let go of its side then.
TEST_F(headless, KeepsItsDescriptorsFlatOverTenThousandConnections) {
    const std::vector<Request> requests{
        {"GET", "/", {}, {}, {}},
        {"POST", "/ipc/echo", {"X-Olix-Token: {token}"}, R"({"n":1})", {}},
        {"POST", "/ipc/echo", {}, "{}", {}},  // refused: no token
    };
    Harness harness;
    const auto code = harness.run([&](const Endpoint& endpoint) {
        EXPECT_EQ(send(endpoint, requests[0]).status, 200);  // whatever a first answer sets up
        const std::size_t before = open_descriptors();
        for (int i = 0; i < 10'000; ++i) {
            const Reply reply = send(endpoint, requests[i % requests.size()]);
            if (reply.code != CURLE_OK) {
                ADD_FAILURE() << "request " << i << ": " << curl_easy_strerror(reply.code);
                break;
            }
        }
        // The last few connections may still be closing on the server's side.
        EXPECT_LE(open_descriptors(), before + 4);
        const Reply last = send(endpoint, requests[1]);
        EXPECT_EQ(last.status, 200) << "the server still answers";
        EXPECT_EQ(last.header("connection"), "close");
    });
    ASSERT_TRUE(code) << code.error().message();
}

// What the server library answers itself, before any check of ours (a path
// it cannot decode, "OPTIONS *", headers it cannot read), and connections that
// end without a request: the server lets go of each of them too.
TEST_F(headless, LetsGoOfTheConnectionsTheLibraryAnswersItself) {
    const std::vector<std::string> requests{
        "GET /%00 HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n",
        "OPTIONS * HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n",
        "GET / HTTP/1.1\r\nHost 127.0.0.1\r\n\r\n",
        "GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n",
        "",
    };
    Harness harness;
    const auto code = harness.run([&](const Endpoint& endpoint) {
        EXPECT_EQ(send(endpoint, {}).status, 200);  // whatever a first answer sets up
        const std::size_t before = open_descriptors();
        for (int i = 0; i < 200; ++i) {
            const std::string& request = requests[i % requests.size()];
            RawConnection client(endpoint.port);
            ASSERT_TRUE(client.connected(5s));
            if (!request.empty()) {
                ASSERT_TRUE(client.write(endpoint.fill(request)));
                // The answer, but not the end: a client closes when it likes.
                const std::string answer = client.read("\r\n\r\n", 5s);
                ASSERT_TRUE(answer.starts_with("HTTP/1.1 ")) << request << ": " << answer;
            }
        }
        // The server sees the last few ends a moment later.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (open_descriptors() > before + 2 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
        }
        EXPECT_LE(open_descriptors(), before + 2);
        EXPECT_EQ(call(endpoint, "echo", "").status, 200) << "the server still answers";
    });
    ASSERT_TRUE(code) << code.error().message();
}

// A request whose headers or body never end holds its connection only for
// the request time.
TEST_F(headless, ClosesAConnectionWhoseRequestNeverEnds) {
    const std::pair<std::string, std::string> cases[] = {
        {"headers", "GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"},
        {"body",
         "POST /ipc/echo HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nX-Olix-Token: {token}\r\n"
         "Content-Length: 100\r\n\r\n{\"a\":"},
    };
    Options options;
    options.request_time = 300ms;
    Harness harness(options);
    const auto code = harness.run([&](const Endpoint& endpoint) {
        for (const auto& [name, request] : cases) {
            const auto started = std::chrono::steady_clock::now();
            RawConnection half(endpoint.port);
            ASSERT_TRUE(half.write(endpoint.fill(request))) << name;
            // A whole request on another connection meanwhile is answered at once.
            EXPECT_EQ(call(endpoint, "echo", "").status, 200) << name;
            half.read("", 10s);
            EXPECT_TRUE(half.closed()) << name << ": the half-sent request is let go";
            EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms) << name;
        }
    });
    ASSERT_TRUE(code) << code.error().message();
    EXPECT_EQ(harness.calls(), 2u) << "only the whole calls reached a command";
}

// Bodies announced by clients that then send nothing take no more than the
// bound together; small calls go on meanwhile.
TEST_F(headless, RefusesBodiesPastWhatItReceivesAtOnce) {
    const std::string head =
        "POST /ipc/echo HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nX-Olix-Token: {token}\r\n"
        "Content-Length: ";
    const std::string largest = std::to_string(64 << 20);
    Harness harness;
    const auto code = harness.run([&](const Endpoint& endpoint) {
        // Four of the largest take all of the 256 MiB.
        std::vector<RawConnection> held;
        for (int i = 0; i < 4; ++i) {
            held.emplace_back(endpoint.port);
            ASSERT_TRUE(held.back().write(endpoint.fill(head + largest + "\r\n\r\n")));
        }
        // The answer to a body of 1 MiB announced and not sent.
        const auto announce = [&](std::chrono::milliseconds wait) {
            RawConnection client(endpoint.port);
            EXPECT_TRUE(client.write(endpoint.fill(head + std::to_string(1 << 20) + "\r\n\r\n")));
            return status_and_body(client.read("", wait));
        };
        const auto [status, body] = announce(5s);
        EXPECT_EQ(status, 503) << body;
        EXPECT_EQ(json::parse(body, nullptr, false),
                  json({{"err",
                         "request refused: the bodies being received would be larger "
                         "than 256 MiB"}}));
        EXPECT_EQ(call(endpoint, "echo", R"({"n":1})").status, 200) << "a small call goes on";

        held.pop_back();
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        long later = 503;
        while (later == 503 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
            later = announce(200ms).first;
        }
        EXPECT_NE(later, 503) << "room again once a client has gone";
    });
    ASSERT_TRUE(code) << code.error().message();
}

// Answers that their clients do not read take no more than the budget
// together, and a client that takes nothing is let go with what it left.
TEST_F(headless, RefusesAnswersPastTheirBudgetAndLetsGoOfClientsThatReadNothing) {
    constexpr std::size_t budget = 8 << 20;
    constexpr std::size_t answer = 3 << 20;  // two fit, the third does not
    Options options;
    options.idle_time = 300ms;
    Harness harness(options, budget);
    const auto code = harness.run([&](const Endpoint& endpoint) {
        const std::size_t before = heap_in_use();
        const std::string body = R"({"bytes":)" + std::to_string(answer) + "}";
        std::vector<RawConnection> clients;
        std::vector<std::string> starts;
        for (int i = 0; i < 3; ++i) {
            clients.emplace_back(endpoint.port, 4096);
            ASSERT_TRUE(clients.back().write(endpoint.fill(
                "POST /ipc/big HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nX-Olix-Token: {token}\r\n"
                "Content-Length: " +
                std::to_string(body.size()) + "\r\n\r\n" + body)));
            // The answer's first bytes, then nothing more.
            starts.push_back(status_and_body(clients.back().read("{\"", 5s)).second);
        }
        EXPECT_EQ(std::ranges::count_if(
                      starts,
                      [](const std::string& start) { return start.starts_with("{\"ok\":\"xxx"); }),
                  2)
            << "answers within the budget";
        const std::string refusal =
            json({{"err", "refused: the answers waiting to be sent would be larger than 8 MiB"}})
                .dump();
        EXPECT_EQ(starts[2].substr(0, refusal.size()), refusal);

        std::this_thread::sleep_for(1s);  // more than the idle time
        const std::size_t kept = std::max(heap_in_use(), before) - before;
        EXPECT_LT(kept, answer) << "bytes kept for clients that read nothing";
        for (std::size_t i = 0; i < 2; ++i) {
            const std::string got = status_and_body(clients[i].read("", 5s)).second;
            EXPECT_TRUE(clients[i].closed()) << i;
            EXPECT_LT(got.size(), answer) << i << ": the rest of the answer was let go";
        }
        EXPECT_EQ(call(endpoint, "big", body).status, 200) << "a reader is answered";
    });
    ASSERT_TRUE(code) << code.error().message();
}

TEST_F(headless, QueuesAThousandClientsThatArriveWhileItIsBusy) {
    constexpr std::size_t clients = 1000;
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur < 4 * clients && files.rlim_max >= 4 * clients) {
        files.rlim_cur = 4 * clients;  // both ends of every connection live in this process
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    Harness harness;
    const auto code = harness.run([&](const Endpoint& endpoint) {
        std::thread busy([&] { call(endpoint, "block", ""); });
        harness.wait_until_blocked();
        // Nothing is accepted now: the connections wait in the listen queue.
        std::vector<RawConnection> connections;
        for (std::size_t i = 0; i < clients; ++i) {
            connections.emplace_back(endpoint.port);
        }
        // One deadline for all, so that a queue that turns them away fails in seconds.
        auto deadline = std::chrono::steady_clock::now() + 3s;
        const auto left = [&] {
            return std::max(0ms, std::chrono::duration_cast<std::chrono::milliseconds>(
                                     deadline - std::chrono::steady_clock::now()));
        };
        std::vector<RawConnection*> connected;
        for (RawConnection& connection : connections) {
            if (connection.connected(left()) &&
                connection.write(
                    endpoint.fill("GET / HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n"))) {
                connected.push_back(&connection);
            }
        }
        harness.release();
        busy.join();
        EXPECT_EQ(connected.size(), clients)
            << "connections were turned away while the server was busy";
        deadline = std::chrono::steady_clock::now() + 10s;
        std::size_t answered = 0;
        for (RawConnection* connection : connected) {
            answered += status_and_body(connection->read("", left())).first == 200 ? 1 : 0;
        }
        EXPECT_EQ(answered, connected.size()) << "each queued client is answered";
    });
    ASSERT_TRUE(code) << code.error().message();
}

}  // namespace
}  // namespace olix::headless_testing
