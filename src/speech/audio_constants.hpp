#pragma once
// The sizes that every part of the speech side agrees on.

#include <cstddef>
#include <cstdint>

namespace olix::speech {

// All audio after the worker thread's resampling is mono at this rate.
inline constexpr std::uint32_t SAMPLE_RATE = 16000;
// 30 ms at SAMPLE_RATE: the unit that is resampled, gated and buffered.
inline constexpr std::size_t FRAME_SAMPLES = 480;
// 30 s: the most the continuous listener keeps.
inline constexpr std::size_t RING_CAPACITY = 480000;

}  // namespace olix::speech
