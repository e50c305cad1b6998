#include "inference/download.hpp"

#include <cerrno>
#include <cstdio>
#include <memory>

#include "common/try.hpp"
#include "inference/sha256.hpp"
#include "inference/stated_digest.hpp"

namespace olix::inference {

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The temporary file of one attempt, hashed as it is written. Whatever ends
// the attempt, no partial file stays behind: one left by an earlier attempt
// that was cut off included.
class Temporary {
public:
    explicit Temporary(const std::filesystem::path& target)
        : target_(target), path_(temporary_path(target)) {}
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    ~Temporary() {
        if (!placed_) {
            std::error_code ignored;
            std::filesystem::remove(path_, ignored);
        }
    }

    Result<> open() {
        if (!digest_.ready()) {
            return fail("cannot compute a SHA-256 digest");
        }
        file_.reset(std::fopen(path_.c_str(), "wb"));
        if (!file_) {
            return std::unexpected(os_error(errno));
        }
        return {};
    }

    Result<> write(std::string_view bytes) {
        if (!file_) {
            return fail("the file is not open");
        }
        if (std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size()) {
            return std::unexpected(os_error(errno));
        }
        return digest_.update(bytes);
    }

    // Closes the file and answers the digest of what was written.
    Result<std::string> close() {
        if (!file_) {
            return fail("the file is not open");
        }
        if (std::fflush(file_.get()) != 0) {
            return std::unexpected(os_error(errno));
        }
        file_.reset();
        return digest_.hex();
    }

    // Gives the complete file its own name.
    Result<> place() {
        std::error_code renamed;
        std::filesystem::rename(path_, target_, renamed);
        if (renamed) {
            return std::unexpected(os_error(renamed.value()));
        }
        placed_ = true;
        return {};
    }

private:
    const std::filesystem::path& target_;
    std::filesystem::path path_;
    File file_;
    Sha256 digest_;
    bool placed_ = false;
};

}  // namespace

std::filesystem::path temporary_path(const std::filesystem::path& target) {
    std::filesystem::path path = target;
    path.replace_extension("tmp");
    return path;
}

Result<> download_file(const std::string& url, const std::filesystem::path& target,
                       const https::TransferOptions& options,
                       const std::optional<std::string>& sha256) {
    Temporary temporary(target);
    std::optional<Error> opening;
    StatedDigest stated;
    const https::BodyReceiver receiver{// The file is made only once the server has answered 200.
                                       [&](std::optional<std::uint64_t>) {
                                           if (auto opened = temporary.open(); !opened) {
                                               opening = std::move(opened.error());
                                           }
                                       },
                                       [&](std::string_view bytes) -> Result<> {
                                           if (opening) {
                                               return std::unexpected(*opening);
                                           }
                                           return temporary.write(bytes);
                                       },
                                       [&](std::string_view line) { stated.header(line); }};
    OLIX_TRY(https::transfer(url, options, receiver));
    if (opening) {
        return std::unexpected(std::move(*opening));
    }
    OLIX_TRY_AS(const std::string got, temporary.close());
    if (sha256 && got != *sha256) {
        return fail("the SHA-256 of " + url + " is " + got + ", not the pinned " + *sha256);
    }
    if (const auto claimed = stated.digest(); claimed && got != *claimed) {
        return fail("the SHA-256 of " + url + " is " + got + ", not the " + *claimed +
                    " its server states");
    }
    return temporary.place();
}

Result<> copy_file(const std::filesystem::path& from, const std::filesystem::path& target,
                   const std::optional<std::string>& sha256) {
    const File source(std::fopen(from.c_str(), "rb"));
    if (!source) {
        return std::unexpected(os_error(errno).context("cannot open " + from.string()));
    }
    Temporary temporary(target);
    OLIX_TRY(temporary.open());
    char buffer[64 * 1024];
    while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, source.get())) {
        OLIX_TRY(temporary.write(std::string_view(buffer, got)));
    }
    if (std::ferror(source.get()) != 0) {
        return std::unexpected(os_error(EIO).context("cannot read " + from.string()));
    }
    OLIX_TRY_AS(const std::string got, temporary.close());
    if (sha256 && got != *sha256) {
        return fail("the SHA-256 of " + from.string() + " is " + got + ", not the pinned " +
                    *sha256);
    }
    return temporary.place();
}

}  // namespace olix::inference
