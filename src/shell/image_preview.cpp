#include "shell/image_preview.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

#include "shell/gobject.hpp"
#include "shell/pixbuf.hpp"

namespace olix::shell {

namespace {

// The width and height a PNG's header gives.
std::optional<std::pair<int, int>> png_header_size(std::string_view image) {
    constexpr std::string_view signature("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    if (image.size() < 24 || !image.starts_with(signature)) {
        return std::nullopt;
    }
    const auto word = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            value = value << 8 | static_cast<unsigned char>(image[at + i]);
        }
        return value;
    };
    if (word(16) == 0 || word(20) == 0 || word(16) > 1u << 30 || word(20) > 1u << 30) {
        return std::nullopt;
    }
    return std::pair{static_cast<int>(word(16)), static_cast<int>(word(20))};
}

}  // namespace

Result<ImagePreview> image_preview(std::string_view image, int box_width, int box_height) {
    if (box_width <= 0 || box_height <= 0) {
        return fail("a preview needs a box of at least one pixel");
    }
    const auto pixbuf = decode_pixbuf(image);
    if (!pixbuf) {
        // A PNG the decoder refuses (a bad checksum, say) may still be shown
        // by the web view, as it is.
        if (const auto size = png_header_size(image)) {
            return ImagePreview{
                .png = std::string(image), .width = size->first, .height = size->second};
        }
        return std::unexpected(pixbuf.error());
    }
    ImagePreview preview{.png = {},
                         .width = gdk_pixbuf_get_width(pixbuf->get()),
                         .height = gdk_pixbuf_get_height(pixbuf->get())};
    const double scale =
        std::min({1.0, double(box_width) / preview.width, double(box_height) / preview.height});
    if (scale >= 1.0) {
        preview.png = std::string(image);
        return preview;
    }
    const int width = std::max(1, static_cast<int>(std::lround(preview.width * scale)));
    const int height = std::max(1, static_cast<int>(std::lround(preview.height * scale)));
    const auto small =
        adopt(gdk_pixbuf_scale_simple(pixbuf->get(), width, height, GDK_INTERP_BILINEAR));
    gchar* buffer = nullptr;
    gsize size = 0;
    GError* raw_error = nullptr;
    if (!small ||
        !gdk_pixbuf_save_to_buffer(small.get(), &buffer, &size, "png", &raw_error, nullptr)) {
        const GErrorPtr error(raw_error);
        return fail(std::string("the preview could not be made: ") +
                    (error ? error->message : "out of memory"));
    }
    const GText owned(buffer);
    preview.png.assign(buffer, size);
    return preview;
}

}  // namespace olix::shell
