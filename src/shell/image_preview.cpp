#include "shell/image_preview.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <utility>

#include "shell/gobject.hpp"
#include "shell/pixbuf.hpp"

namespace olix::shell {

Result<ImagePreview> image_preview(std::string_view image, int box_width, int box_height) {
    if (box_width <= 0 || box_height <= 0) {
        return fail("a preview needs a box of at least one pixel");
    }
    const auto decoded = decode_picture(image, PictureSize{box_width, box_height});
    if (!decoded) {
        // A PNG the decoder refuses (a bad checksum, say) may still be shown
        // by the web view, as it is, unless it claims a size none should decode.
        if (const auto size = png_header_size(image)) {
            const bool bounded =
                std::int64_t{size->width} * std::int64_t{size->height} <= most_picture_pixels;
            return ImagePreview{.png = bounded ? std::string(image) : std::string(),
                                .width = size->width,
                                .height = size->height};
        }
        return std::unexpected(decoded.error());
    }
    ImagePreview preview{.png = {}, .width = decoded->size.width, .height = decoded->size.height};
    if (decoded->too_large()) {
        return preview;
    }
    GdkPixbuf* small = decoded->pixbuf.get();
    if (gdk_pixbuf_get_width(small) == preview.width &&
        gdk_pixbuf_get_height(small) == preview.height) {
        preview.png = std::string(image);  // it fits the box as it is
        return preview;
    }
    gchar* buffer = nullptr;
    gsize size = 0;
    GError* raw_error = nullptr;
    if (!gdk_pixbuf_save_to_buffer(small, &buffer, &size, "png", &raw_error, nullptr)) {
        const GErrorPtr error(raw_error);
        return fail(std::string("the preview could not be made: ") +
                    (error ? error->message : "out of memory"));
    }
    const GText owned(buffer);
    preview.png.assign(buffer, size);
    return preview;
}

}  // namespace olix::shell
