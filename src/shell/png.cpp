#include "shell/png.hpp"

#include "common/base64.hpp"

namespace olix::shell {

bool is_png(std::string_view bytes) {
    constexpr std::string_view signature("\x89PNG\r\n\x1a\n", 8);
    return bytes.starts_with(signature);
}

Result<std::string> png_from_base64(const std::string& base64) {
    // Text that is not base64 is refused as any other picture that is not a PNG.
    auto decoded = from_base64(base64);
    if (!decoded || !is_png(*decoded)) {
        return fail("the image is not a PNG");
    }
    return std::move(*decoded);
}

}  // namespace olix::shell
