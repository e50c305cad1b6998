#include "speech/stream_watch.hpp"

#include <string>

#include "common/answer_texts.hpp"
#include "common/log.hpp"

namespace olix::speech {

std::optional<Error> StreamWatch::look(const StreamCounters* counters, Clock::time_point now) {
    if (counters == nullptr) {
        return std::nullopt;
    }
    const std::uint64_t overruns = counters->overruns.load(std::memory_order_relaxed);
    if (overruns != overruns_) {
        const std::uint64_t fresh = overruns - overruns_;
        overruns_ = overruns;
        std::string text = "Buffer underrun/overrun occurred.";
        if (fresh > 1) {
            text += " (" + std::to_string(fresh) + " times)";
        }
        on_stream_error(Error(std::move(text)));
    }

    const std::uint64_t frames = counters->frames.load(std::memory_order_relaxed);
    if (frames != frames_) {
        if (!delivered_ && log::enabled(log::Level::Debug)) {
            const std::uint64_t ms = rate_ == 0 ? 0 : frames * 1000 / rate_;
            log::debug(log::target_speech, "First audio: " + std::to_string(frames) + " frames (" +
                                               std::to_string(ms) + " ms)");
        }
        frames_ = frames;
        delivered_ = true;
        last_advance_ = now;
    }
    const auto limit = delivered_ ? quiet_limit : first_quiet_limit;
    if (!counters->ended.load(std::memory_order_relaxed) && now - last_advance_ < limit) {
        return std::nullopt;
    }
    Error lost(device_gone_text);
    on_stream_error(lost);
    return Error(std::string(answer_texts::stream_error) + lost.message());
}

}  // namespace olix::speech
