#include "common/base64.hpp"

#include <sodium.h>

namespace olix {

namespace {

// The codec keeps no state, so it needs no sodium_init.
constexpr int variant = sodium_base64_VARIANT_ORIGINAL;

}  // namespace

std::string to_base64(std::string_view bytes) {
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), variant), '\0');
    sodium_bin2base64(text.data(), text.size(),
                      reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), variant);
    text.pop_back();  // the terminating NUL
    return text;
}

Result<std::string> from_base64(std::string_view text) {
    std::string bytes(text.size(), '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                          text.size(), " \t\r\n", &length, &end, variant) != 0 ||
        end != text.data() + text.size()) {
        return fail("not base64 text");
    }
    bytes.resize(length);
    return bytes;
}

}  // namespace olix
