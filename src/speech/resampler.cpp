// Built with floating-point contraction off: each output sample is a product
// and a separate sum, never a fused multiply-add, so results are reproducible.
#include "speech/resampler.hpp"

#include <algorithm>

#include "speech/audio_constants.hpp"

namespace olix::speech {

Resampler::Resampler(std::uint32_t device_rate)
    : frame_len_(FRAME_SAMPLES),
      ratio_(device_rate == SAMPLE_RATE || device_rate == 0
                 ? 0.0
                 : static_cast<double>(device_rate) / static_cast<double>(SAMPLE_RATE)) {
    frame_.reserve(frame_len_);
}

void Resampler::push(float sample, FrameAction on_frame) {
    frame_.push_back(sample);
    if (frame_.size() == frame_len_) {
        on_frame(frame_);
        frame_.clear();
    }
}

void Resampler::feed(std::span<const float> chunk, FrameAction on_frame) {
    if (ratio_ == 0.0) {
        while (!chunk.empty()) {
            const std::size_t n = std::min(chunk.size(), frame_len_ - frame_.size());
            frame_.insert(frame_.end(), chunk.begin(), chunk.begin() + n);
            chunk = chunk.subspan(n);
            if (frame_.size() == frame_len_) {
                on_frame(frame_);
                frame_.clear();
            }
        }
        return;
    }
    for (float w : chunk) {
        while (position_ < 1.0) {
            const float difference = w - previous_;
            const float product = difference * static_cast<float>(position_);
            push(previous_ + product, on_frame);
            position_ += ratio_;
        }
        position_ -= 1.0;
        previous_ = w;
    }
}

void Resampler::flush_padded(FrameAction on_frame) {
    if (frame_.empty()) {
        return;
    }
    frame_.resize(frame_len_, 0.0f);
    on_frame(frame_);
    frame_.clear();
}

}  // namespace olix::speech
