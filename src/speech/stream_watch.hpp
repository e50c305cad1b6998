#pragma once
// The worker's look at its running input stream between chunks: it logs the
// overruns that the capture thread counted, and finds the stream lost when the
// library stopped calling back or no audio has come for a while, as when the
// microphone is unplugged or its sound server drops it.

#include <chrono>
#include <cstdint>
#include <optional>

#include "common/error.hpp"
#include "speech/input_stream.hpp"

namespace olix::speech {

// What a lost stream reports: the worker logs it and ends the capture.
inline constexpr const char* device_gone_text =
    "The requested device is no longer available. For example, it has been unplugged.";

class StreamWatch {
public:
    using Clock = std::chrono::steady_clock;

    // Silence is still audio, so a running stream never pauses this long.
    static constexpr auto quiet_limit = std::chrono::seconds(2);
    // A sound server may take a moment to wake an idle source for the first buffer.
    static constexpr auto first_quiet_limit = std::chrono::seconds(5);

    // For a stream at `rate` Hz whose watch begins at `started`.
    explicit StreamWatch(std::uint32_t rate, Clock::time_point started = Clock::now())
        : rate_(rate), last_advance_(started) {}

    // Logs every overrun counted since the last look as one "Stream error: "
    // line, and the first audio at debug level with how much it was (what
    // start-up costs shows there). Once the stream is lost, logs that too
    // and answers the error, "Stream error: " and its text; an empty stream
    // is never lost.
    std::optional<Error> look(const StreamCounters* counters, Clock::time_point now = Clock::now());

private:
    std::uint32_t rate_;
    std::uint64_t frames_ = 0;
    std::uint64_t overruns_ = 0;
    bool delivered_ = false;
    Clock::time_point last_advance_;
};

}  // namespace olix::speech
