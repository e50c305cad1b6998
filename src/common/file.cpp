#include "common/file.hpp"

#include <cerrno>
#include <cstdio>
#include <memory>

#include "common/text.hpp"
#include "common/try.hpp"

namespace olix {

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

Result<std::string> read_file(const std::filesystem::path& file) {
    errno = 0;
    std::unique_ptr<std::FILE, FileCloser> stream(std::fopen(file.c_str(), "rb"));
    if (!stream) {
        return std::unexpected(os_error(errno));
    }
    std::string bytes;
    char buffer[1 << 16];
    while (true) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, stream.get());
        bytes.append(buffer, got);
        if (got < sizeof buffer) {
            break;
        }
    }
    // A directory opens, and fails only here.
    if (std::ferror(stream.get()) != 0) {
        return std::unexpected(os_error(errno != 0 ? errno : EIO));
    }
    return bytes;
}

Result<std::string> read_utf8_file(const std::filesystem::path& file) {
    OLIX_TRY_AS(std::string text, read_file(file));
    if (!is_valid_utf8(text)) {
        return fail("stream did not contain valid UTF-8");
    }
    return text;
}

}  // namespace olix
