#pragma once
// A picture's small copy, as a card shows it: decoded, scaled down to fit a
// box and encoded again as PNG. Any thread; it never touches GTK.

#include <string>
#include <string_view>

#include "common/error.hpp"

namespace olix::shell {

struct ImagePreview {
    // The small copy; the picture itself when it fits the box; empty when the
    // picture is too large to decode (more than most_picture_pixels).
    std::string png;
    int width = 0;  // the picture's own size, not the copy's
    int height = 0;
    bool too_large() const { return png.empty(); }
};

Result<ImagePreview> image_preview(std::string_view image, int box_width, int box_height);

}  // namespace olix::shell
