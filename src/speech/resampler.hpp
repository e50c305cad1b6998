#pragma once
// Linear resampling of device-rate mono chunks to SAMPLE_RATE, cut into
// frames of FRAME_SAMPLES. One per worker thread; its state carries over from
// chunk to chunk, so the output does not depend on how the input is cut.

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

namespace olix::speech {

// A borrowed frame action: called with a view of one full frame, valid only
// during the call. It refers to a callable that outlives the call it is passed to.
class FrameAction {
public:
    template <class F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, FrameAction>) FrameAction(F&& action)
        : object_(const_cast<void*>(static_cast<const void*>(&action))),
          call_([](void* object, std::span<const float> frame) {
              (*static_cast<std::remove_reference_t<F>*>(object))(frame);
          }) {}

    void operator()(std::span<const float> frame) const { call_(object_, frame); }

private:
    void* object_;
    void (*call_)(void*, std::span<const float>);
};

class Resampler {
public:
    // A rate of 16000 (or 0) passes samples through unchanged.
    explicit Resampler(std::uint32_t device_rate);

    // Hands every frame the chunk completes to on_frame, in order.
    void feed(std::span<const float> chunk, FrameAction on_frame);

    // Completes a partial frame with zeros and hands it on; nothing when empty.
    void flush_padded(FrameAction on_frame);

    double ratio() const { return ratio_; }
    std::size_t pending() const { return frame_.size(); }

private:
    void push(float sample, FrameAction on_frame);

    std::vector<float> frame_;
    std::size_t frame_len_;
    double ratio_;
    double position_ = 0.0;
    float previous_ = 0.0f;
};

}  // namespace olix::speech
