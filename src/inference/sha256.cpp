#include "inference/sha256.hpp"

#include <openssl/evp.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "common/try.hpp"

namespace olix::inference {

struct Sha256::Context {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md{EVP_MD_CTX_new(), EVP_MD_CTX_free};
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
    if (!context_->md || EVP_DigestInit_ex(context_->md.get(), EVP_sha256(), nullptr) != 1) {
        context_.reset();
    }
}
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
Sha256::~Sha256() = default;

bool Sha256::ready() const {
    return context_ != nullptr;
}

Result<> Sha256::update(std::string_view bytes) {
    if (!context_) {
        return fail("SHA-256 is not available");
    }
    if (EVP_DigestUpdate(context_->md.get(), bytes.data(), bytes.size()) != 1) {
        return fail("SHA-256 update failed");
    }
    return {};
}

Result<std::string> Sha256::hex() {
    if (!context_) {
        return fail("SHA-256 is not available");
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context_->md.get(), digest.data(), &length) != 1) {
        return fail("SHA-256 final failed");
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        text.push_back(digits[digest[i] >> 4]);
        text.push_back(digits[digest[i] & 0x0F]);
    }
    return text;
}

Result<std::string> sha256_hex_of_fd(int fd) {
    Sha256 digest;
    if (!digest.ready()) {
        return fail("SHA-256 is not available");
    }
    std::array<char, 1 << 16> buffer{};
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(os_error(errno));
        }
        if (got == 0) {
            break;
        }
        OLIX_TRY(digest.update({buffer.data(), static_cast<std::size_t>(got)}));
    }
    return digest.hex();
}

}  // namespace olix::inference
