#include "shell/pixbuf.hpp"

namespace olix::shell {

Result<GObjectPtr<GdkPixbuf>> decode_pixbuf(std::string_view bytes) {
    const auto loader = adopt(gdk_pixbuf_loader_new());
    GError* raw_error = nullptr;
    const bool loaded =
        gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(bytes.data()),
                                bytes.size(), &raw_error) &&
        gdk_pixbuf_loader_close(loader.get(), &raw_error);
    const GErrorPtr error(raw_error);
    GdkPixbuf* pixbuf = loaded ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
    if (pixbuf == nullptr) {
        if (!loaded) {
            // A loader left open complains when it is finalised.
            gdk_pixbuf_loader_close(loader.get(), nullptr);
        }
        return fail(std::string("not an image: ") + (error ? error->message : "unknown format"));
    }
    return GObjectPtr<GdkPixbuf>(GDK_PIXBUF(g_object_ref(pixbuf)));
}

}  // namespace olix::shell
