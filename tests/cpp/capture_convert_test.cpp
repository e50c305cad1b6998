// The data callback: conversion of every sample format and the mono mix.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "speech/input_stream.hpp"

namespace olix::speech {
namespace {

template <class T>
std::vector<float> convert(std::vector<T> samples, std::size_t channels) {
    auto [sender, receiver] = make_channel<AudioChunk>();
    InputCallbackState state{std::move(sender), {}, channels};
    on_input_data<T>(state, samples);
    auto chunk = receiver.try_recv();
    EXPECT_TRUE(chunk.has_value());
    EXPECT_FALSE(receiver.try_recv().has_value()) << "one chunk per buffer";
    return chunk.value_or(AudioChunk{});
}

struct Case {
    const char* name;
    std::vector<float> got;
    std::vector<float> want;
};

TEST(CaptureConvert, EveryFormatScalesAndMixesExactly) {
    const Case cases[] = {
        {"i8 mono", convert<std::int8_t>({-128, 0, 127}, 1), {-1.0f, 0.0f, 0.9921875f}},
        {"u8 mono", convert<std::uint8_t>({0, 128, 255}, 1), {-1.0f, 0.0f, 0.9921875f}},
        {"i16 stereo",
         convert<std::int16_t>({16384, -16384, 32767, 32767, -32768, -32768}, 2),
         {0.0f, 0.999969482421875f, -1.0f}},
        {"i32 mono", convert<std::int32_t>({2147483647, -2147483648, 0}, 1), {1.0f, -1.0f, 0.0f}},
        {"f32 mono passes unclamped", convert<float>({1.5f, -2.0f}, 1), {1.5f, -2.0f}},
        {"f32 stereo", convert<float>({1.5f, 0.5f}, 2), {1.0f}},
        {"trailing partial frame dropped",
         convert<float>({1, 1, 2, 2, 3, 3, 9}, 2),
         {1.0f, 2.0f, 3.0f}},
        {"fewer samples than channels", convert<float>({0.5f}, 2), {}},
        {"empty buffer", convert<std::int16_t>({}, 1), {}},
        {"eight channels", convert<std::int16_t>(std::vector<std::int16_t>(8, 8192), 8), {0.25f}},
        // A sound server's device pads a stereo source out to many channels
        // of exact zeros; they must not cut the level.
        {"eight channels, four never carrying signal",
         convert<std::int16_t>({8192, 8192, 8192, 8192, 0, 0, 0, 0}, 8),
         {0.25f}},
        {"a channel counts from its first sample that is not zero",
         convert<float>({0.5f, 0.0f, 0.25f, 0.75f, 0.0f, 0.0f}, 2),
         {0.5f, 0.5f, 0.0f}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.got, c.want) << c.name;
    }
}

TEST(CaptureConvert, ScratchIsReusedAndNothingCarriesOver) {
    auto [sender, receiver] = make_channel<AudioChunk>();
    InputCallbackState state{std::move(sender), {}, 2};
    on_input_data<float>(state, std::vector<float>{1, 1, 7});
    on_input_data<float>(state, std::vector<float>{2, 2});
    EXPECT_EQ(receiver.try_recv().value(), AudioChunk{1.0f});
    EXPECT_EQ(receiver.try_recv().value(), AudioChunk{2.0f});
}

TEST(CaptureConvert, ChunksForAGoneReceiverAreDropped) {
    auto [sender, receiver] = make_channel<AudioChunk>();
    InputCallbackState state{std::move(sender), {}, 1};
    { auto gone = std::move(receiver); }
    on_input_data<float>(state, std::vector<float>{0.25f});
    on_input_data<float>(state, std::vector<float>{0.5f});
    EXPECT_EQ(state.mono_buffer, std::vector<float>{0.5f});
}

}  // namespace
}  // namespace olix::speech
