#include "shell/placeholder_assets.hpp"

namespace olix::shell {

std::optional<std::string> PlaceholderAssets::get(std::string_view path) const {
    if (path != "/index.html") {
        return std::nullopt;
    }
    return std::string(
        "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Olix</title>"
        "</head><body><p>Olix is running.</p></body></html>\n");
}

}  // namespace olix::shell
