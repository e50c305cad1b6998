// Calls paused until their answer: large bodies parsed off the main loop,
// answers of clients that went away dropped.

#include "headless_fixture.hpp"

namespace olix::headless_testing {
namespace {

// A large body is parsed on a worker: a call sent while it is parsed is
// answered first.
TEST_F(headless, ParsesLargeBodiesOffTheMainLoop) {
    // A million entries of 50 bytes each: a second or so of parsing.
    std::string large = "[";
    const std::string entry = "\"" + std::string(48, 'x') + "\"";
    for (int list = 0; list < 1000; ++list) {
        large += list == 0 ? "[" : ",[";
        for (int i = 0; i < 1000; ++i) {
            large += i == 0 ? entry : "," + entry;
        }
        large += "]";
    }
    large += "]";
    Harness harness;
    const auto code = harness.run([&](const Endpoint& endpoint) {
        RawConnection slow(endpoint.port);
        ASSERT_TRUE(slow.write(endpoint.fill(
            "POST /ipc/nope HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nX-Olix-Token: {token}\r\n"
            "Content-Length: " +
            std::to_string(large.size()) + "\r\n\r\n" + large)));
        std::this_thread::sleep_for(100ms);  // while it is read, then parsed
        EXPECT_EQ(call(endpoint, "echo", "").status, 200);
        const auto [status, body] = status_and_body(slow.read("\"}", 10ms));
        EXPECT_EQ(status, 0) << "the large call was answered first: " << body;
        EXPECT_EQ(status_and_body(slow.read("\"}", 30s)).second,
                  R"({"err":"command nope not found"})");
    });
    ASSERT_TRUE(code) << code.error().message();
}

TEST_F(headless, DropsTheAnswerOfAClientThatWentAway) {
    Harness harness;
    const auto code = harness.run([&](const Endpoint& endpoint) {
        Request hold{"POST", "/ipc/hold", {"X-Olix-Token: {token}"}, "{}", {}};
        hold.abort_when = [&] { return harness.holding(); };
        EXPECT_EQ(send(endpoint, hold).code, CURLE_ABORTED_BY_CALLBACK);
        // The held call is answered now, after its client left.
        EXPECT_EQ(call(endpoint, "release", "").body, R"({"ok":true})");
        EXPECT_EQ(call(endpoint, "echo", "").status, 200) << "the server still answers";
    });
    ASSERT_TRUE(code) << code.error().message();
}

}  // namespace
}  // namespace olix::headless_testing
