#include "speech/wav.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "common/base64.hpp"

namespace olix::speech {

namespace {

void put_u16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<std::uint8_t>((value >> shift) & 0xFF));
    }
}

void put_tag(std::vector<std::uint8_t>& out, std::string_view tag) {
    out.insert(out.end(), tag.begin(), tag.end());
}

std::int16_t to_pcm16(float x) {
    if (std::isnan(x)) {
        return 0;
    }
    const float scaled = std::clamp(x, -1.0f, 1.0f) * 32767.0f;
    return static_cast<std::int16_t>(std::trunc(scaled));
}

}  // namespace

std::vector<std::uint8_t> encode_wav(std::span<const float> samples, std::uint32_t rate) {
    if (samples.size() > WAV_MAX_SAMPLES) {
        samples = samples.first(WAV_MAX_SAMPLES);
    }
    const auto data_size = static_cast<std::uint32_t>(2 * samples.size());
    std::vector<std::uint8_t> out;
    out.reserve(44 + static_cast<std::size_t>(data_size));
    put_tag(out, "RIFF");
    put_u32(out, 36 + data_size);
    put_tag(out, "WAVE");
    put_tag(out, "fmt ");
    put_u32(out, 16);
    put_u16(out, 1);
    put_u16(out, 1);
    put_u32(out, rate);
    put_u32(out, 2 * rate);
    put_u16(out, 2);
    put_u16(out, 16);
    put_tag(out, "data");
    put_u32(out, data_size);
    for (float x : samples) {
        put_u16(out, static_cast<std::uint16_t>(to_pcm16(x)));
    }
    return out;
}

std::string encode_wav_base64(std::span<const float> samples, std::uint32_t rate) {
    const std::vector<std::uint8_t> wav = encode_wav(samples, rate);
    return to_base64(std::string_view(reinterpret_cast<const char*>(wav.data()), wav.size()));
}

}  // namespace olix::speech
