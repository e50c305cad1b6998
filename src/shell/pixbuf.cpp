#include "shell/pixbuf.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace olix::shell {

namespace {

// What the loader learns of the picture before it decodes a pixel.
struct Header {
    std::optional<PictureSize> box;
    std::optional<PictureSize> size;
    bool too_large = false;
};

// Called by every loader once the header is read, before the pixels are
// allocated. A size of zero makes the loader give up (PNG) or render nothing
// (SVG); either way nothing of the picture's claimed size is allocated.
void on_size_prepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
    auto& header = *static_cast<Header*>(data);
    header.size = PictureSize{width, height};
    GdkPixbufFormat* format = gdk_pixbuf_loader_get_format(loader);
    const std::int64_t most = format != nullptr && gdk_pixbuf_format_is_scalable(format)
                                  ? most_picture_pixels / 2
                                  : most_picture_pixels;
    if (width <= 0 || height <= 0 || std::int64_t{width} * std::int64_t{height} > most) {
        header.too_large = true;
        gdk_pixbuf_loader_set_size(loader, 0, 0);
        return;
    }
    if (!header.box) {
        return;
    }
    const double scale =
        std::min({1.0, double(header.box->width) / width, double(header.box->height) / height});
    if (scale < 1.0) {
        gdk_pixbuf_loader_set_size(loader,
                                   std::max(1, static_cast<int>(std::lround(width * scale))),
                                   std::max(1, static_cast<int>(std::lround(height * scale))));
    }
}

}  // namespace

std::optional<PictureSize> png_header_size(std::string_view image) {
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
    return PictureSize{static_cast<int>(word(16)), static_cast<int>(word(20))};
}

Result<DecodedPicture> decode_picture(std::string_view bytes, std::optional<PictureSize> box) {
    const auto loader = adopt(gdk_pixbuf_loader_new());
    Header header{.box = box, .size = std::nullopt};
    g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(&on_size_prepared), &header);
    GError* raw_error = nullptr;
    const bool written = gdk_pixbuf_loader_write(
        loader.get(), reinterpret_cast<const guchar*>(bytes.data()), bytes.size(), &raw_error);
    // A loader left open complains when it is finalised.
    const bool loaded =
        gdk_pixbuf_loader_close(loader.get(), written ? &raw_error : nullptr) && written;
    const GErrorPtr error(raw_error);
    g_signal_handlers_disconnect_by_data(loader.get(), &header);
    if (header.too_large) {
        return DecodedPicture{.pixbuf = nullptr, .size = *header.size};
    }
    GdkPixbuf* pixbuf = loaded ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
    if (pixbuf == nullptr) {
        return fail(std::string("not an image: ") + (error ? error->message : "unknown format"));
    }
    // A loader that never said its size before decoding told it now.
    const PictureSize size = header.size.value_or(
        PictureSize{gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf)});
    return DecodedPicture{.pixbuf = GObjectPtr<GdkPixbuf>(GDK_PIXBUF(g_object_ref(pixbuf))),
                          .size = size};
}

Result<GObjectPtr<GdkPixbuf>> decode_pixbuf(std::string_view bytes) {
    auto decoded = decode_picture(bytes);
    if (!decoded) {
        return std::unexpected(std::move(decoded.error()));
    }
    if (decoded->too_large()) {
        return fail("the picture is too large: " + std::to_string(decoded->size.width) + "×" +
                    std::to_string(decoded->size.height) + " pixels");
    }
    return std::move(decoded->pixbuf);
}

}  // namespace olix::shell
