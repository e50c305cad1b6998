// WAV image of a recording and its base64 text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "speech/wav.hpp"

namespace olix::speech {
namespace {

std::int16_t sample_at(const std::vector<std::uint8_t>& image, std::size_t index) {
    const std::size_t at = 44 + 2 * index;
    return static_cast<std::int16_t>(image[at] | (image[at + 1] << 8));
}

std::uint32_t u32_at(const std::vector<std::uint8_t>& image, std::size_t at) {
    return image[at] | (image[at + 1] << 8) | (image[at + 2] << 16) |
           (static_cast<std::uint32_t>(image[at + 3]) << 24);
}

TEST(Wav, EmptyRecordingIsTheBareHeader) {
    const std::vector<std::uint8_t> want = {
        0x52, 0x49, 0x46, 0x46, 0x24, 0x00, 0x00, 0x00, 0x57, 0x41, 0x56, 0x45, 0x66, 0x6D, 0x74,
        0x20, 0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x80, 0x3E, 0x00, 0x00, 0x00, 0x7D,
        0x00, 0x00, 0x02, 0x00, 0x10, 0x00, 0x64, 0x61, 0x74, 0x61, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(encode_wav({}, 16000), want);
    const std::string text = encode_wav_base64({}, 16000);
    EXPECT_EQ(text, "UklGRiQAAABXQVZFZm10IBAAAAABAAEAgD4AAAB9AAACABAAZGF0YQAAAAA=");
}

TEST(Wav, SamplesAreClampedScaledAndTruncated) {
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<std::pair<float, std::int16_t>> cases = {
        {1.0f, 32767},      {-1.0f, -32767}, {2.0f, 32767},     {-3.0f, -32767},
        {0.5f, 16383},      {-0.5f, -16383}, {0.99999f, 32766}, {0.00001f, 0},
        {std::nanf(""), 0}, {inf, 32767},    {-inf, -32767},    {0.0f, 0}};
    std::vector<float> samples;
    for (auto [x, _] : cases) {
        samples.push_back(x);
    }
    const auto image = encode_wav(samples, 44100);
    ASSERT_EQ(image.size(), 44 + 2 * cases.size());
    EXPECT_EQ(u32_at(image, 4), 36 + 2 * cases.size());
    EXPECT_EQ(u32_at(image, 24), 44100u);
    EXPECT_EQ(u32_at(image, 28), 88200u);
    EXPECT_EQ(u32_at(image, 40), 2 * cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(sample_at(image, i), cases[i].second) << cases[i].first;
    }
    EXPECT_EQ(image[44], 0xFF);  // 32767, low byte first
    EXPECT_EQ(image[45], 0x7F);
}

TEST(Wav, Base64IsOneLineOfWholeGroups) {
    for (std::size_t n : {1u, 2u, 3u, 1000u}) {
        const std::string text = encode_wav_base64(std::vector<float>(n, 0.25f), 16000);
        EXPECT_EQ(text.size(), 4 * ((44 + 2 * n + 2) / 3)) << n;
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
    }
}

}  // namespace
}  // namespace olix::speech
