#pragma once
// A 16-bit RGB PNG of 4000×3000 pixels, as a camera's or a scanner's export:
// noise stored without compression (72 MB), or a smooth picture that packs
// small. Written here, since an image tool takes minutes to encode that much
// noise on a loaded machine. A different `label` (a tEXt chunk) makes another
// file of the same picture; another width and height, a smaller one. Also a
// PNG whose header claims far more pixels than its few rows of data hold.

#include <zlib.h>

#include <cstdint>
#include <string>

namespace olix::desktop_test {

namespace png_parts {

inline std::string word(std::uint32_t value) {
    return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                       static_cast<char>(value >> 8), static_cast<char>(value)};
}

inline std::string chunk(const std::string& type, const std::string& data) {
    const std::string body = type + data;
    const auto crc =
        crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
    return word(static_cast<std::uint32_t>(data.size())) + body +
           word(static_cast<std::uint32_t>(crc));
}

}  // namespace png_parts

// An 8-bit RGB PNG whose header says `width`×`height` and whose data holds
// `rows` black rows: 60000×60000 with 4 rows is under a kilobyte.
inline std::string png_claiming(std::uint32_t width, std::uint32_t height, std::uint32_t rows) {
    using namespace png_parts;
    const std::string pixels(static_cast<std::size_t>(1 + width * 3) * rows, '\0');
    uLongf packed_size = compressBound(pixels.size());
    std::string packed(packed_size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
                  reinterpret_cast<const Bytef*>(pixels.data()), pixels.size(),
                  Z_BEST_COMPRESSION) != Z_OK) {
        return {};
    }
    packed.resize(packed_size);
    const std::string header = word(width) + word(height) + std::string{8, 2, 0, 0, 0};
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", packed) +
           chunk("IEND", "");
}

inline std::string large_png(bool noise, const std::string& label = "", std::uint32_t width = 4000,
                             std::uint32_t height = 3000) {
    const std::size_t row = 1 + std::size_t{width} * 6;  // the filter byte, then 16-bit R, G, B
    std::string pixels(row * height, '\0');
    std::uint64_t state = 0x9E3779B97F4A7C15u;
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width * 6; ++x) {
            char& byte = pixels[y * row + 1 + x];
            if (noise) {
                state ^= state << 13;
                state ^= state >> 7;
                state ^= state << 17;
                byte = static_cast<char>(state);
            } else {
                byte = static_cast<char>(x % 2 == 0 ? (x / 6 + y) / 28 : 0);
            }
        }
    }
    uLongf packed_size = compressBound(pixels.size());
    std::string packed(packed_size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
                  reinterpret_cast<const Bytef*>(pixels.data()), pixels.size(),
                  noise ? Z_NO_COMPRESSION : Z_BEST_SPEED) != Z_OK) {
        return {};
    }
    packed.resize(packed_size);
    using namespace png_parts;
    const std::string header = word(width) + word(height) + std::string{16, 2, 0, 0, 0};
    std::string file = std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header);
    if (!label.empty()) {
        file += chunk("tEXt", "Comment" + std::string(1, '\0') + label);
    }
    return file + chunk("IDAT", packed) + chunk("IEND", "");
}

}  // namespace olix::desktop_test
