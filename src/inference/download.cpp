#include "inference/download.hpp"

#include <cerrno>
#include <cstdio>
#include <memory>

#include "common/try.hpp"
#include "inference/sha256.hpp"

namespace olix::inference {

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

std::filesystem::path temporary_path(const std::filesystem::path& target) {
    std::filesystem::path path = target;
    path.replace_extension("tmp");
    return path;
}

Result<> download_file(const std::string& url, const std::filesystem::path& target,
                       const https::TransferOptions& options,
                       const std::optional<std::string>& sha256) {
    const std::filesystem::path temporary = temporary_path(target);
    // Whatever ends the attempt, no partial file stays behind: one left by an
    // earlier attempt that was cut off included.
    struct RemoveTemporary {
        const std::filesystem::path& path;
        bool keep = false;
        ~RemoveTemporary() {
            if (!keep) {
                std::error_code ignored;
                std::filesystem::remove(path, ignored);
            }
        }
    } partial{temporary};
    Sha256 digest;
    if (!digest.ready()) {
        return fail("cannot compute a SHA-256 digest");
    }
    File file;
    std::optional<Error> opening;
    const https::BodyReceiver receiver{
        // The file is made only once the server has answered 200.
        [&](std::optional<std::uint64_t>) {
            file.reset(std::fopen(temporary.c_str(), "wb"));
            if (!file) {
                opening = os_error(errno);
            }
        },
        [&](std::string_view bytes) -> Result<> {
            if (!file) {
                return std::unexpected(opening.value_or(Error("the file is not open")));
            }
            if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size()) {
                return std::unexpected(os_error(errno));
            }
            return digest.update(bytes);
        }};
    OLIX_TRY(https::transfer(url, options, receiver));
    if (!file) {
        return std::unexpected(opening.value_or(Error("the file is not open")));
    }
    if (std::fflush(file.get()) != 0) {
        return std::unexpected(os_error(errno));
    }
    file.reset();
    if (sha256) {
        OLIX_TRY_AS(const std::string got, digest.hex());
        if (got != *sha256) {
            return fail("the SHA-256 of " + url + " is " + got + ", not the pinned " + *sha256);
        }
    }
    std::error_code renamed;
    std::filesystem::rename(temporary, target, renamed);
    if (renamed) {
        return std::unexpected(os_error(renamed.value()));
    }
    partial.keep = true;  // it is the target now
    return {};
}

}  // namespace olix::inference
