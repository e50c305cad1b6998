// Standard base64: the text made, the bytes read back, bad text refused.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/base64.hpp"

namespace olix {
namespace {

TEST(Base64, FollowsTheStandardAlphabetWithPadding) {
    const std::vector<std::pair<std::string, std::string>> cases = {{"", ""},
                                                                    {"f", "Zg=="},
                                                                    {"fo", "Zm8="},
                                                                    {"foo", "Zm9v"},
                                                                    {"foob", "Zm9vYg=="},
                                                                    {"fooba", "Zm9vYmE="},
                                                                    {"foobar", "Zm9vYmFy"},
                                                                    {"\xfb\xff\xbf", "+/+/"}};
    for (const auto& [plain, coded] : cases) {
        EXPECT_EQ(to_base64(plain), coded) << plain;
        auto decoded = from_base64(coded);
        ASSERT_TRUE(decoded) << coded;
        EXPECT_EQ(*decoded, plain) << coded;
    }
}

TEST(Base64, EveryByteComesBack) {
    std::string bytes;
    for (int i = 0; i < 1000; ++i) {
        bytes.push_back(static_cast<char>(i * 37));
    }
    const std::string text = to_base64(bytes);
    EXPECT_EQ(text.size(), 4 * ((bytes.size() + 2) / 3));
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
    auto decoded = from_base64(text);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, bytes);
}

TEST(Base64, BlanksAndLineBreaksAreSkipped) {
    auto decoded = from_base64(" Zm9v\r\nYmFy\n\tZg==\n");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, "foobarf");
}

TEST(Base64, BadTextIsRefused) {
    for (const std::string text :
         {"not base64!", "%%%", "Zg", "Zg=", "Zm9v-_", "Zg==Zg==x", "Zg==="}) {
        auto decoded = from_base64(text);
        ASSERT_FALSE(decoded) << text;
        EXPECT_EQ(decoded.error().message(), "not base64 text") << text;
    }
}

}  // namespace
}  // namespace olix
