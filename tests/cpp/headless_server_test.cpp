// The loopback server starting: where it listens, what it prints, a port that is taken.

#include "headless_fixture.hpp"

namespace olix::headless_testing {
namespace {

TEST_F(headless, ListensOnLoopbackAndPrintsItsAddressFirstWithAFreshToken) {
    std::vector<Endpoint> seen;
    for (int run = 0; run < 2; ++run) {
        Harness harness;
        const auto code = harness.run([&](const Endpoint& endpoint) {
            seen.push_back(endpoint);
            EXPECT_EQ(send(endpoint, {}).status, 200) << "the printed port serves the page";
            EXPECT_EQ(listening_addresses(endpoint.port), std::vector<std::string>{"0100007F"})
                << "listens on 127.0.0.1 only";
        });
        ASSERT_TRUE(code) << code.error().message();
        EXPECT_EQ(*code, 0);
        ASSERT_EQ(seen.size(), run + 1u);
        EXPECT_TRUE(harness.printed().starts_with(seen.back().first_line + "\n"));
    }
    EXPECT_NE(seen[0].token, seen[1].token);
}

TEST_F(headless, FailsToStartOnAPortThatIsTaken) {
    LoopbackListener taken(1);
    const std::uint16_t port = taken.port();
    ASSERT_NE(port, 0);

    Harness harness(Options{port, false});
    const auto code = harness.run([](const Endpoint&) {});
    ASSERT_FALSE(code);
    EXPECT_TRUE(code.error().message().starts_with(
        "cannot listen on 127.0.0.1:" + std::to_string(port) + ": "))
        << code.error().message();
    EXPECT_EQ(harness.printed(), "") << "no address is printed for a server that is not there";
}

}  // namespace
}  // namespace olix::headless_testing
