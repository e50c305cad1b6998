// The gate of every request, on its headers alone: token, Host and Origin,
// page name, method and announced body, refused before any body is read.

#include "headless_fixture.hpp"

namespace olix::headless_testing {
namespace {

TEST_F(headless, RefusesRequestsWithoutTokenOrFromElsewhere) {
    struct Case {
        std::string name;
        std::string method;
        std::string path;
        std::vector<std::string> headers;
        long status;
        std::optional<std::string> refusal;  // the error text; none for accepted calls
    };
    const std::string token = "X-Olix-Token: {token}";
    const std::string no_token = "request refused: missing or wrong X-Olix-Token";
    const std::vector<Case> cases{
        {"no token", "POST", "/ipc/echo", {}, 401, no_token},
        {"wrong token", "POST", "/ipc/echo", {"X-Olix-Token: {wrong}"}, 401, no_token},
        {"longer token", "POST", "/ipc/echo", {"X-Olix-Token: {token}0"}, 401, no_token},
        {"events without token", "GET", "/events", {}, 401, no_token},
        {"test control without token", "POST", "/test/x", {}, 401, no_token},
        {"wrong Host",
         "POST",
         "/ipc/echo",
         {token, "Host: evil.example:{port}"},
         403,
         "request refused: wrong Host"},
        {"Host with another port",
         "POST",
         "/ipc/echo",
         {token, "Host: 127.0.0.1:1"},
         403,
         "request refused: wrong Host"},
        {"page file with wrong Host",
         "GET",
         "/index.html",
         {"Host: evil.example:{port}"},
         403,
         "request refused: wrong Host"},
        {"foreign Origin",
         "POST",
         "/ipc/echo",
         {token, "Origin: http://evil.example"},
         403,
         "request refused: foreign Origin"},
        {"Origin with another scheme",
         "POST",
         "/ipc/echo",
         {token, "Origin: https://127.0.0.1:{port}"},
         403,
         "request refused: foreign Origin"},
        {"command by GET", "GET", "/ipc/echo", {token}, 405, "method not allowed"},
        {"Host localhost", "POST", "/ipc/echo", {token, "Host: localhost:{port}"}, 200, {}},
        {"Origin of the page",
         "POST",
         "/ipc/echo",
         {token, "Origin: http://127.0.0.1:{port}"},
         200,
         {}},
        {"Origin localhost",
         "POST",
         "/ipc/echo",
         {token, "Origin: http://localhost:{port}"},
         200,
         {}},
    };
    Harness harness;
    const auto code = harness.run([&](const Endpoint& endpoint) {
        for (const Case& c : cases) {
            const std::size_t calls_before = harness.calls();
            const Reply reply = send(endpoint, {c.method, c.path, c.headers, "{}", {}});
            EXPECT_EQ(reply.status, c.status) << c.name;
            EXPECT_EQ(harness.calls() - calls_before, c.refusal ? 0u : 1u) << c.name;
            if (c.refusal) {
                EXPECT_EQ(json::parse(reply.body, nullptr, false), json({{"err", *c.refusal}}))
                    << c.name << ": " << reply.body;
            }
        }
    });
    ASSERT_TRUE(code) << code.error().message();
}

TEST_F(headless, RefusesABodyOnItsHeadersAlone) {
    struct Case {
        std::string name;
        std::string host;
        std::vector<std::string> headers;
        long status;
        std::string refusal;
        std::string request = "POST /ipc/echo";
    };
    const std::string token = "X-Olix-Token: {token}";
    const std::string gigabyte = "Content-Length: 1073741824";
    const std::string too_large = "request refused: the body is larger than 64 MiB";
    // Anyone may ask for the page's files: a body there must cost nothing either.
    const std::string takes_none = "request refused: this request takes no body";
    const std::string one_mib = "Content-Length: 1048576";
    const std::vector<Case> cases{
        {"no token",
         "127.0.0.1:{port}",
         {gigabyte},
         401,
         "request refused: missing or wrong X-Olix-Token"},
        {"wrong Host",
         "evil.example:{port}",
         {token, gigabyte},
         403,
         "request refused: wrong Host"},
        {"foreign Origin",
         "127.0.0.1:{port}",
         {token, "Origin: http://evil.example", gigabyte},
         403,
         "request refused: foreign Origin"},
        {"a gigabyte", "127.0.0.1:{port}", {token, gigabyte}, 413, too_large},
        {"a byte too many",
         "127.0.0.1:{port}",
         {token, "Content-Length: 67108865"},
         413,
         too_large},
        {"no length",
         "127.0.0.1:{port}",
         {token, "Transfer-Encoding: chunked"},
         411,
         "request refused: a body needs a Content-Length"},
        {"a page file", "127.0.0.1:{port}", {one_mib}, 413, takes_none, "GET /"},
        {"another page file", "127.0.0.1:{port}", {one_mib}, 413, takes_none, "HEAD /app.js"},
        {"the event stream", "127.0.0.1:{port}", {token, one_mib}, 413, takes_none, "GET /events"},
        {"a command by GET",
         "127.0.0.1:{port}",
         {token, one_mib},
         405,
         "method not allowed",
         "GET /ipc/echo"},
    };
    Harness harness;
    const auto code = harness.run([&](const Endpoint& endpoint) {
        for (const Case& c : cases) {
            std::string head = c.request + " HTTP/1.1\r\nHost: " + c.host + "\r\n";
            for (const std::string& header : c.headers) {
                head += header + "\r\n";
            }
            // The body is never sent: the answer must come from the headers alone.
            RawConnection client(endpoint.port);
            ASSERT_TRUE(client.write(endpoint.fill(head + "\r\n"))) << c.name;
            const auto [status, body] = status_and_body(client.read("", 5s));
            EXPECT_EQ(status, c.status) << c.name << ": " << body;
            EXPECT_EQ(json::parse(body, nullptr, false), json({{"err", c.refusal}})) << c.name;
            EXPECT_TRUE(client.closed()) << c.name << ": the server closes the connection";
        }
        EXPECT_EQ(call(endpoint, "echo", "").status, 200) << "the server still answers";
    });
    ASSERT_TRUE(code) << code.error().message();
    EXPECT_EQ(harness.calls(), 1u) << "only the last call reached a command";
}

// A client that sends a body that is too large without waiting for the
// server's word reads the refusal, not a reset.
TEST_F(headless, AnswersABodyThatIsTooLargeEvenWhileItIsBeingSent) {
    constexpr std::size_t body_bytes = 64 * 1024 * 1024 + 1;
    Harness harness;
    const auto code = harness.run([&](const Endpoint& endpoint) {
        RawConnection client(endpoint.port);
        const std::string head = endpoint.fill(
            "POST /ipc/echo HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nX-Olix-Token: {token}\r\n"
            "Content-Length: " +
            std::to_string(body_bytes) + "\r\n\r\n");
        ASSERT_TRUE(client.write(head));
        // All of it, as a client that does not look for an early answer sends it.
        const std::string chunk(1024 * 1024, 'x');
        std::size_t sent = 0;
        while (sent + chunk.size() <= body_bytes && client.write(chunk)) {
            sent += chunk.size();
        }
        if (client.write(std::string(body_bytes - sent, 'x'))) {
            sent = body_bytes;
        }
        // A reset under the body is what a client reports, whatever it had read.
        EXPECT_EQ(sent, body_bytes) << "the connection was reset while the body went out";
        const auto [status, body] = status_and_body(client.read("", 10s));
        EXPECT_EQ(status, 413) << body;
        EXPECT_EQ(json::parse(body, nullptr, false),
                  json({{"err", "request refused: the body is larger than 64 MiB"}}));
        EXPECT_TRUE(client.closed());
        EXPECT_EQ(call(endpoint, "echo", "").status, 200) << "the server still answers";
    });
    ASSERT_TRUE(code) << code.error().message();
    EXPECT_EQ(harness.calls(), 1u) << "only the last call reached a command";
}

}  // namespace
}  // namespace olix::headless_testing
