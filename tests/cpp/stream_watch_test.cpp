// What the capture thread reports and how the worker reads it: overruns are
// counted on the capture thread and logged by the worker, and a stream that
// the library ended or that stopped delivering is lost.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "common/log.hpp"
#include "speech/input_stream.hpp"
#include "speech/stream_watch.hpp"

namespace olix::speech {
namespace {

using namespace std::chrono_literals;
using Clock = StreamWatch::Clock;

struct Lines {
    std::mutex mutex;
    std::vector<std::string> lines;

    static Lines& installed() {
        static Lines* lines = [] {
            static Lines made;
            log::install(std::make_unique<log::Logger>(
                log::Level::Info, std::vector<log::Sink>{{[](std::string_view line) {
                                                              std::lock_guard lock(made.mutex);
                                                              made.lines.emplace_back(line);
                                                          },
                                                          {}}}));
            return &made;
        }();
        return *lines;
    }
    std::vector<std::string> take() {
        std::lock_guard lock(mutex);
        return std::exchange(lines, {});
    }
};

bool ends_with(const std::string& line, const std::string& tail) {
    return line.ends_with(tail);
}

TEST(StreamWatch, OverrunsAreCountedOnTheCaptureThreadAndLoggedByTheWorker) {
    Lines& log = Lines::installed();
    log.take();
    StreamCounters counters;
    auto [sender, receiver] = make_channel<AudioChunk>();
    InputCallbackState state{std::move(sender), {}, 2};
    const std::vector<float> buffer = {0.5f, 0.5f, 0.25f, 0.25f};
    for (int i = 0; i < 3; ++i) {
        on_input_buffer<float>(counters, state, buffer.data(), 2, true);
    }
    on_input_buffer<float>(counters, state, buffer.data(), 2, false);
    EXPECT_TRUE(log.take().empty()) << "the data callback never logs";
    EXPECT_EQ(counters.frames.load(), 8u);
    EXPECT_EQ(receiver.try_recv().value(), (AudioChunk{0.5f, 0.25f}));

    const Clock::time_point start = Clock::now();
    StreamWatch watch(16000, start);
    EXPECT_FALSE(watch.look(&counters, start));
    std::vector<std::string> lines = log.take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(ends_with(lines[0],
                          "[olix_lib::audio][ERROR] Stream error: Buffer "
                          "underrun/overrun occurred. (3 times)"))
        << lines[0];
    on_input_buffer<float>(counters, state, buffer.data(), 2, true);
    EXPECT_FALSE(watch.look(&counters, start));
    lines = log.take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(ends_with(lines[0], "Stream error: Buffer underrun/overrun occurred.")) << lines[0];
    EXPECT_FALSE(watch.look(&counters, start));
    EXPECT_TRUE(log.take().empty()) << "each overrun is told once";
}

TEST(StreamWatch, AStreamIsLostWhenTheLibraryEndsItOrItStopsDelivering) {
    Lines& log = Lines::installed();
    const Clock::time_point t0 = Clock::now();
    struct Case {
        const char* name;
        bool delivered;  // a buffer came at t0 + 1 s
        bool ended;
        Clock::duration looked_at;  // after t0
        bool lost;
    };
    const Case cases[] = {
        {"waiting for the first buffer", false, false, 4900ms, false},
        {"no first buffer within 5 s", false, false, 5s, true},
        {"a pause after audio", true, false, 2900ms, false},
        {"2 s without audio", true, false, 3s, true},
        {"the library stopped calling back", true, true, 1s, true},
    };
    for (const Case& c : cases) {
        log.take();
        StreamCounters counters;
        StreamWatch watch(16000, t0);
        EXPECT_FALSE(watch.look(&counters, t0)) << c.name;
        if (c.delivered) {
            counters.frames = 480;
            EXPECT_FALSE(watch.look(&counters, t0 + 1s)) << c.name;
        }
        counters.ended = c.ended;
        const std::optional<Error> lost = watch.look(&counters, t0 + c.looked_at);
        ASSERT_EQ(lost.has_value(), c.lost) << c.name;
        const std::vector<std::string> lines = log.take();
        if (!c.lost) {
            EXPECT_TRUE(lines.empty()) << c.name;
            continue;
        }
        const std::string text =
            "The requested device is no longer available. For example, it has been unplugged.";
        EXPECT_EQ(lost->message(), "Stream error: " + text) << c.name;
        ASSERT_EQ(lines.size(), 1u) << c.name;
        EXPECT_TRUE(ends_with(lines[0], "[olix_lib::audio][ERROR] Stream error: " + text))
            << lines[0];
    }
    StreamWatch empty(16000, t0);
    EXPECT_FALSE(empty.look(nullptr, t0 + 1h)) << "a stream that is not there is never lost";
}

}  // namespace
}  // namespace olix::speech
