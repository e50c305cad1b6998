#include "audio/download.hpp"

#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <memory>

namespace olix::audio {

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

struct DigestFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

std::string hex(const unsigned char* bytes, unsigned length) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned i = 0; i < length; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0xF];
    }
    return text;
}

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
    const std::unique_ptr<EVP_MD_CTX, DigestFree> digest(EVP_MD_CTX_new());
    if (!digest || EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr) != 1) {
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
            EVP_DigestUpdate(digest.get(), bytes.data(), bytes.size());
            return {};
        }};
    if (auto fetched = https::transfer(url, options, receiver); !fetched) {
        return std::unexpected(std::move(fetched.error()));
    }
    if (!file) {
        return std::unexpected(opening.value_or(Error("the file is not open")));
    }
    if (std::fflush(file.get()) != 0) {
        return std::unexpected(os_error(errno));
    }
    file.reset();
    if (sha256) {
        unsigned char bytes[EVP_MAX_MD_SIZE];
        unsigned length = 0;
        EVP_DigestFinal_ex(digest.get(), bytes, &length);
        if (const std::string got = hex(bytes, length); got != *sha256) {
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return fail("the SHA-256 of " + url + " is " + got + ", not the pinned " + *sha256);
        }
    }
    std::error_code renamed;
    std::filesystem::rename(temporary, target, renamed);
    if (renamed) {
        return std::unexpected(os_error(renamed.value()));
    }
    return {};
}

}  // namespace olix::audio
