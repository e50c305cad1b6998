// The resampler and framer: rates, interpolation, frame cutting, padding.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "speech/resampler.hpp"

namespace olix::speech {
namespace {

// The frames handed on, in order.
struct Output {
    std::vector<std::vector<float>> frames;
};

Output feed_all(Resampler& resampler, const std::vector<std::vector<float>>& chunks) {
    Output out;
    for (const auto& chunk : chunks) {
        resampler.feed(chunk, [&](std::span<const float> frame) {
            out.frames.emplace_back(frame.begin(), frame.end());
        });
    }
    return out;
}

std::vector<float> ramp(std::size_t n, float start = 1.0f) {
    std::vector<float> v(n);
    std::iota(v.begin(), v.end(), start);
    return v;
}

// All output samples of one chunk, including those still in the partial frame.
std::vector<float> outputs(std::uint32_t rate, const std::vector<float>& chunk) {
    Resampler resampler(rate);
    std::vector<float> out;
    auto collect = [&](std::span<const float> frame) {
        out.insert(out.end(), frame.begin(), frame.end());
    };
    resampler.feed(chunk, collect);
    const std::size_t pending = resampler.pending();
    resampler.flush_padded(collect);
    out.resize(out.size() - (pending == 0 ? 0 : 480 - pending));
    return out;
}

TEST(Resampler, RatioFollowsTheDeviceRate) {
    const std::pair<std::uint32_t, double> cases[] = {
        {16000, 0.0}, {0, 0.0}, {48000, 3.0}, {44100, 2.75625}, {8000, 0.5}};
    for (auto [rate, ratio] : cases) {
        EXPECT_EQ(Resampler(rate).ratio(), ratio) << rate;
    }
}

TEST(Resampler, PassThroughCutsFramesUnchanged) {
    for (std::uint32_t rate : {16000u, 0u}) {
        Resampler resampler(rate);
        const auto input = ramp(1000);
        Output out = feed_all(resampler, {input});
        ASSERT_EQ(out.frames.size(), 2u);
        EXPECT_EQ(out.frames[0], std::vector<float>(input.begin(), input.begin() + 480));
        EXPECT_EQ(out.frames[1], std::vector<float>(input.begin() + 480, input.begin() + 960));
        EXPECT_EQ(resampler.pending(), 40u);
    }
}

TEST(Resampler, InterpolatesFromASilentSampleBeforeTheFirst) {
    // 48 kHz: 0.0, then every third input sample.
    const auto from48 = outputs(48000, ramp(480));
    ASSERT_EQ(from48.size(), 160u);
    EXPECT_EQ(from48[0], 0.0f);
    for (std::size_t k = 1; k < from48.size(); ++k) {
        ASSERT_EQ(from48[k], static_cast<float>(3 * k)) << k;
    }
    EXPECT_EQ(outputs(8000, {1.0f, 3.0f}), (std::vector<float>{0.0f, 0.5f, 1.0f, 2.0f}));
    EXPECT_EQ(outputs(32000, {5, 6, 7, 8}), (std::vector<float>{0.0f, 6.0f}));
    EXPECT_EQ(outputs(44100, ramp(441)).size(), 160u);
}

TEST(Resampler, OutputDoesNotDependOnChunking) {
    const auto input = ramp(5000, -2500.0f);
    for (std::uint32_t rate : {16000u, 44100u, 48000u, 8000u, 22050u}) {
        Resampler whole(rate);
        Resampler pieces(rate);
        std::vector<std::vector<float>> chunks;
        for (std::size_t at = 0, size = 1; at < input.size(); at += size, size = size % 97 + 13) {
            chunks.emplace_back(input.begin() + at,
                                input.begin() + std::min(input.size(), at + size));
            chunks.emplace_back();  // empty chunks change nothing
        }
        Output a = feed_all(whole, {input});
        Output b = feed_all(pieces, chunks);
        EXPECT_EQ(a.frames, b.frames) << rate;
        EXPECT_FALSE(a.frames.empty());
        for (const auto& frame : b.frames) {
            ASSERT_EQ(frame.size(), 480u);
        }
    }
}

TEST(Resampler, FlushPadsAPartialFrameOnly) {
    Resampler resampler(16000);
    std::vector<std::vector<float>> frames;
    auto keep = [&](std::span<const float> frame) {
        frames.emplace_back(frame.begin(), frame.end());
    };
    resampler.flush_padded(keep);
    EXPECT_TRUE(frames.empty());

    resampler.feed(ramp(100), keep);
    resampler.flush_padded(keep);
    ASSERT_EQ(frames.size(), 1u);
    std::vector<float> want = ramp(100);
    want.resize(480, 0.0f);
    EXPECT_EQ(frames[0], want);
    EXPECT_EQ(resampler.pending(), 0u);
}

}  // namespace
}  // namespace olix::speech
