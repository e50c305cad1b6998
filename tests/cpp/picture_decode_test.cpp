// Pictures decoded for a card or for the clipboard, whatever their header
// claims: a few hundred bytes that claim billions of pixels are refused before
// a pixel is decoded, and an ordinary picture comes out scaled to its box.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <optional>
#include <string>

#include "large_png.hpp"
#include "shell/image_preview.hpp"
#include "shell/pixbuf.hpp"

namespace {

using olix::shell::PictureSize;

// A picture of noise, so that a copy of it is no copy of a flat colour.
std::string noise_png(int width, int height) {
    const auto pixbuf =
        olix::shell::adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height));
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf.get());
    const int stride = gdk_pixbuf_get_rowstride(pixbuf.get());
    std::uint32_t state = 2463534242u;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width * 3; ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            pixels[y * stride + x] = static_cast<guchar>(state);
        }
    }
    gchar* buffer = nullptr;
    gsize size = 0;
    if (!gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, "png", nullptr, nullptr)) {
        return {};
    }
    const olix::shell::GText owned(buffer);
    return {buffer, size};
}

std::string svg(int width, int height) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
           "\" height=\"" + std::to_string(height) +
           "\"><rect width=\"100%\" height=\"100%\" fill=\"red\"/></svg>";
}

// Code that decodes what a header claims would take gigabytes: past this the
// allocation fails instead of taking the machine's memory.
class picture_decode : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(getrlimit(RLIMIT_AS, &saved_), 0);
        rlimit bounded = saved_;
        bounded.rlim_cur = std::min<rlim_t>(saved_.rlim_max, rlim_t{3} << 30);
        ASSERT_EQ(setrlimit(RLIMIT_AS, &bounded), 0);
    }
    void TearDown() override { setrlimit(RLIMIT_AS, &saved_); }

private:
    rlimit saved_{};
};

struct Case {
    const char* what;
    std::string bytes;
    std::optional<PictureSize> box;
    bool too_large;
    PictureSize size;     // the picture's own
    PictureSize decoded;  // what came out, when it is decoded
};

TEST_F(picture_decode, RefusesWhatClaimsTooManyPixelsAndScalesTheRestToItsBox) {
    using olix::desktop_test::png_claiming;
    const Case cases[] = {
        {"a PNG that claims 60000×60000 in 778 bytes",
         png_claiming(60000, 60000, 4),
         PictureSize{480, 360},
         true,
         {60000, 60000},
         {}},
        {"the same without a box",
         png_claiming(60000, 60000, 4),
         std::nullopt,
         true,
         {60000, 60000},
         {}},
        {"a PNG one pixel wide past the bound",
         png_claiming(8193, 8192, 1),
         std::nullopt,
         true,
         {8193, 8192},
         {}},
        {"an SVG of 20000×20000", svg(20000, 20000), std::nullopt, true, {20000, 20000}, {}},
        {"an SVG of 32000×32000 for a card",
         svg(32000, 32000),
         PictureSize{480, 360},
         true,
         {32000, 32000},
         {}},
        {"an ordinary picture, scaled to its box",
         noise_png(1200, 900),
         PictureSize{480, 360},
         false,
         {1200, 900},
         {480, 360}},
        {"a wide picture keeps its shape",
         noise_png(1000, 100),
         PictureSize{480, 360},
         false,
         {1000, 100},
         {480, 48}},
        {"a picture that fits stays as it is",
         noise_png(300, 200),
         PictureSize{480, 360},
         false,
         {300, 200},
         {300, 200}},
        {"an SVG of ordinary size", svg(640, 480), std::nullopt, false, {640, 480}, {640, 480}},
        {"an SVG past half the bound, drawn twice over",
         svg(6000, 6000),
         std::nullopt,
         true,
         {6000, 6000},
         {}},
        {"a PNG of the same size, within it",
         png_claiming(6000, 6000, 4),
         std::nullopt,
         false,
         {6000, 6000},
         {6000, 6000}},
        {"a large SVG drawn straight at its box's size",
         svg(5600, 4200),
         PictureSize{480, 360},
         false,
         {5600, 4200},
         {480, 360}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto decoded = olix::shell::decode_picture(c.bytes, c.box);
        ASSERT_TRUE(decoded) << decoded.error().message();
        EXPECT_EQ(decoded->too_large(), c.too_large);
        EXPECT_EQ(decoded->size, c.size);
        if (!c.too_large && decoded->pixbuf) {
            EXPECT_EQ((PictureSize{gdk_pixbuf_get_width(decoded->pixbuf.get()),
                                   gdk_pixbuf_get_height(decoded->pixbuf.get())}),
                      c.decoded);
        }
    }
    EXPECT_FALSE(olix::shell::decode_picture("not a picture at all"));
}

// A card's copy: none for a picture that claims too much, only its size,
// which the page keeps; a small copy of an ordinary one.
TEST_F(picture_decode, ACardsCopyOfABombIsEmptyAndOfAPictureSmall) {
    const auto bomb =
        olix::shell::image_preview(olix::desktop_test::png_claiming(60000, 60000, 4), 480, 360);
    ASSERT_TRUE(bomb) << bomb.error().message();
    EXPECT_TRUE(bomb->too_large());
    EXPECT_EQ(bomb->width, 60000);
    EXPECT_EQ(bomb->height, 60000);

    // A bad checksum after the header: nothing the web view should get either.
    std::string broken = olix::desktop_test::png_claiming(60000, 60000, 4);
    broken[29] = static_cast<char>(broken[29] ^ 1);
    const auto refused = olix::shell::image_preview(broken, 480, 360);
    ASSERT_TRUE(refused) << refused.error().message();
    EXPECT_TRUE(refused->too_large());

    const auto picture = olix::shell::image_preview(noise_png(1200, 900), 480, 360);
    ASSERT_TRUE(picture) << picture.error().message();
    EXPECT_EQ(picture->width, 1200);
    EXPECT_EQ(picture->height, 900);
    const auto copy = olix::shell::decode_picture(picture->png);
    ASSERT_TRUE(copy && !copy->too_large());
    EXPECT_EQ(gdk_pixbuf_get_width(copy->pixbuf.get()), 480);
    EXPECT_EQ(gdk_pixbuf_get_height(copy->pixbuf.get()), 360);
}

}  // namespace
