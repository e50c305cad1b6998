// The event stream: events to every open stream or to one load of the page,
// and a reader that falls behind let go.

#include "headless_fixture.hpp"

namespace olix::headless_testing {
namespace {

TEST_F(headless, WritesEventsToEveryOpenStream) {
    const std::string first =
        "data: {\"event\":\"clip-added\",\"payload\":{\"id\":7,\"text\":\"hé\"}}\n\n";
    const std::string second = "data: {\"event\":\"cleared\",\"payload\":null}\n\n";
    Harness harness;
    std::vector<Reply> replies(3);
    const auto code = harness.run([&](const Endpoint& endpoint) {
        // Two streams at once: the event goes out once both are open.
        std::latch open(2);
        std::vector<std::thread> readers;
        for (int i = 0; i < 2; ++i) {
            readers.emplace_back([&, i] {
                StreamReader reader{"", first, [&] { open.count_down(); }};
                replies[i] = read_events(endpoint, reader);
                if (!reader.opened) {
                    open.count_down();  // the failure shows below; do not wait for it
                }
            });
        }
        open.wait();
        harness.app().emit("clip-added", {{"id", 7}, {"text", "hé"}});
        for (auto& reader : readers) {
            reader.join();
        }
        // Those two clients are gone; a new stream still gets the next event.
        StreamReader reader{"", second, [&] { harness.app().emit("cleared", nullptr); }};
        replies[2] = read_events(endpoint, reader);
    });
    ASSERT_TRUE(code) << code.error().message();
    const std::vector<std::string> expected{first, first, second};
    for (std::size_t i = 0; i < replies.size(); ++i) {
        EXPECT_EQ(replies[i].status, 200) << i;
        EXPECT_EQ(replies[i].header("content-type"), "text/event-stream") << i;
        EXPECT_EQ(replies[i].header("cache-control"), "no-store") << i;
        EXPECT_TRUE(replies[i].body.starts_with(": ok\n\n")) << replies[i].body;
        EXPECT_TRUE(replies[i].body.ends_with(expected[i])) << replies[i].body;
    }
}

TEST_F(headless, LetsGoOfAnEventReaderThatFallsBehind) {
    Harness harness;
    const auto code = harness.run([&](const Endpoint& endpoint) {
        RawConnection stuck(endpoint.port, 4096);
        ASSERT_TRUE(stuck.write(endpoint.fill(
            "GET /events HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nX-Olix-Token: {token}\r\n\r\n")));
        ASSERT_NE(stuck.read(": ok\n\n", 5s).find(": ok\n\n"), std::string::npos);
        // From here on the reader reads nothing while 128 MiB of events go out.
        const std::size_t before = heap_in_use();
        const json payload = std::string(64 * 1024, 'x');
        for (int i = 0; i < 2048; ++i) {
            harness.app().emit("big", payload);
        }
        std::promise<void> sent;
        shell::post_to_main([&] { sent.set_value(); });  // after every event above
        sent.get_future().wait();
        const std::size_t kept = std::max(heap_in_use(), before) - before;
        EXPECT_LT(kept, 16u << 20) << "bytes kept for a reader that reads nothing";
        stuck.read("", 10s);  // what was under way, then the end
        EXPECT_TRUE(stuck.closed()) << "the reader is let go";

        StreamReader reader{"", "data: {\"event\":\"after\"",
                            [&] { harness.app().emit("after", 1); }};
        EXPECT_EQ(read_events(endpoint, reader).status, 200) << "a new reader is served";
        EXPECT_TRUE(reader.text.ends_with("data: {\"event\":\"after\",\"payload\":1}\n\n"));
    });
    ASSERT_TRUE(code) << code.error().message();
}

TEST_F(headless, SendsWhatIsForOneLoadOfThePageToThatLoadOnly) {
    const std::string mine = "data: {\"event\":\"__channel:3\",\"payload\":1}\n\n";
    const std::string all = "data: {\"event\":\"olix://blur\",\"payload\":null}\n\n";
    Harness harness;
    std::vector<Reply> replies(3);
    const std::vector<std::string> pages{"a-1", "b_2", ""};
    const auto code = harness.run([&](const Endpoint& endpoint) {
        std::latch open(3);
        std::vector<std::thread> readers;
        for (std::size_t i = 0; i < pages.size(); ++i) {
            readers.emplace_back([&, i] {
                StreamReader reader{"", all, [&] { open.count_down(); }, false, pages[i]};
                replies[i] = read_events(endpoint, reader);
                if (!reader.opened) {
                    open.count_down();
                }
            });
        }
        open.wait();
        harness.app().emit_to("a-1", "__channel:3", 1);
        harness.app().emit("olix://blur", nullptr);
        for (auto& reader : readers) {
            reader.join();
        }
        for (const std::string& bad :
             std::vector<std::string>{"a b", std::string(65, 'x'), "a\xc3\xa9"}) {
            const Reply refused = send(
                endpoint,
                {"POST", "/ipc/echo", {"X-Olix-Token: {token}", "X-Olix-Page: " + bad}, "{}", {}});
            EXPECT_EQ(refused.status, 400) << bad;
            EXPECT_EQ(refused.body, R"({"err":"request refused: malformed X-Olix-Page"})") << bad;
        }
    });
    ASSERT_TRUE(code) << code.error().message();
    // The page it is for, and a reader that is no page, hear it; the other page does not.
    EXPECT_EQ(replies[0].body, ": ok\n\n" + mine + all);
    EXPECT_EQ(replies[1].body, ": ok\n\n" + all);
    EXPECT_EQ(replies[2].body, ": ok\n\n" + mine + all);
    EXPECT_EQ(harness.calls(), 0u);
}

}  // namespace
}  // namespace olix::headless_testing
