#pragma once
// Images decoded from bytes in memory (PNG and whatever else GdkPixbuf reads).
// Any thread, as long as the pixbuf is not shared while it is made.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/error.hpp"
#include "shell/gobject.hpp"

namespace olix::shell {

// A few hundred bytes can claim any size: a picture of more pixels than this
// is never decoded. 64 Mi pixels (8192 × 8192) are 256 MiB as RGBA. A
// drawing (SVG) is drawn on a surface of its own first and then copied, so
// it may have half as many.
inline constexpr std::int64_t most_picture_pixels = std::int64_t{64} << 20;

struct PictureSize {
    int width = 0;
    int height = 0;
    bool operator==(const PictureSize&) const = default;
};

struct DecodedPicture {
    GObjectPtr<GdkPixbuf> pixbuf;  // none when the picture is too large to decode
    PictureSize size;              // the picture's own, as its header gives it
    bool too_large() const { return !pixbuf; }
};

// Decodes a picture whose header gives at most `most_picture_pixels` (half
// that for a drawing); a larger one is answered with its size alone, before
// any pixel is decoded.
// With a box, a picture larger than it comes out scaled down to fit it.
Result<DecodedPicture> decode_picture(std::string_view bytes,
                                      std::optional<PictureSize> box = std::nullopt);

// The width and height a PNG's header gives, unchecked against any bound.
std::optional<PictureSize> png_header_size(std::string_view image);

Result<GObjectPtr<GdkPixbuf>> decode_pixbuf(std::string_view bytes);

}  // namespace olix::shell
