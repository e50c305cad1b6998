#include "common/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "common/text.hpp"
#include "common/try.hpp"

namespace olix {

namespace {

struct FileDescriptor {
    int fd;
    ~FileDescriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

std::string describe_size(std::size_t bytes) {
    constexpr std::size_t mib = std::size_t{1} << 20;
    if (bytes >= mib && bytes % mib == 0) {
        return std::to_string(bytes / mib) + " MiB";
    }
    return std::to_string(bytes) + " bytes";
}

}  // namespace

Result<std::string> read_file(const std::filesystem::path& file, std::size_t most) {
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
    const FileDescriptor opened{::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (opened.fd < 0) {
        return std::unexpected(os_error(errno));
    }
    struct stat info {};
    if (::fstat(opened.fd, &info) != 0) {
        return std::unexpected(os_error(errno));
    }
    if (S_ISDIR(info.st_mode)) {
        return std::unexpected(os_error(EISDIR));
    }
    if (!S_ISREG(info.st_mode)) {
        return fail("not a regular file");
    }
    const std::string too_large = "larger than " + describe_size(most);
    if (static_cast<std::uintmax_t>(info.st_size) > most) {
        return fail(too_large);
    }
    // One byte more than it holds tells the end, or that it grew meanwhile.
    std::string bytes(std::min(most, static_cast<std::size_t>(info.st_size)) + 1, '\0');
    std::size_t filled = 0;
    while (true) {
        if (filled == bytes.size()) {
            if (bytes.size() > most) {
                return fail(too_large);
            }
            bytes.resize(std::min(most + 1, std::max<std::size_t>(bytes.size() * 2, 4096)));
        }
        const ssize_t got = ::read(opened.fd, bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(os_error(errno));
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    if (filled > most) {
        return fail(too_large);
    }
    bytes.resize(filled);
    return bytes;
}

Result<std::string> read_utf8_file(const std::filesystem::path& file, std::size_t most) {
    OLIX_TRY_AS(std::string text, read_file(file, most));
    if (!is_valid_utf8(text)) {
        return fail("stream did not contain valid UTF-8");
    }
    return text;
}

}  // namespace olix
