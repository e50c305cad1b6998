#pragma once
// A recording as a complete 16-bit PCM mono WAV file, in base64 text.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace olix::speech {

// The most samples one WAV header can describe (its size fields are 32-bit).
inline constexpr std::uint64_t WAV_MAX_SAMPLES = 2147483629;

// The WAV image: 44-byte header and the samples clamped to [-1, 1], scaled by
// 32767 and truncated; NaN becomes 0. The rate only goes into the header.
// Samples beyond WAV_MAX_SAMPLES are left out so the header stays true.
std::vector<std::uint8_t> encode_wav(std::span<const float> samples, std::uint32_t rate);

// The WAV image as standard base64 text, padded and with no line breaks.
std::string encode_wav_base64(std::span<const float> samples, std::uint32_t rate);

}  // namespace olix::speech
