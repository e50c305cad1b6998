#pragma once
// A picture as the shell takes it from the page and the back ends: PNG bytes,
// or their base64 text.

#include <string>
#include <string_view>

#include "common/error.hpp"

namespace olix::shell {

// True when `bytes` start with the PNG signature.
bool is_png(std::string_view bytes);
// The bytes that `base64` stands for, refused unless they are a PNG.
Result<std::string> png_from_base64(const std::string& base64);

}  // namespace olix::shell
