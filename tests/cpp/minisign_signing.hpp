#pragma once
// Signing for the tests: a fresh Ed25519 key pair and the public-key and
// signature files in minisign's text format, made with libsodium.

#include <sodium.h>

#include <array>
#include <string>
#include <string_view>

namespace olix::testing_support {

inline std::string to_base64(std::string_view bytes) {
    std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(),
                      reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1);  // the terminating NUL
    return text;
}

class SigningKey {
public:
    SigningKey() {
        if (sodium_init() < 0) {
            return;
        }
        crypto_sign_keypair(public_.data(), secret_.data());
        randombytes_buf(key_id_.data(), key_id_.size());
    }

    const std::array<unsigned char, 8>& key_id() const { return key_id_; }
    // The same key under another id, to show that the id alone proves nothing.
    void set_key_id(const std::array<unsigned char, 8>& id) { key_id_ = id; }

    std::string public_key_file() const {
        return "untrusted comment: minisign public key of a test\n" +
               to_base64("Ed" + bytes(key_id_) + bytes(public_)) + "\n";
    }

    // prehashed: the "ED" form over the BLAKE2b-512 hash; otherwise the legacy "Ed".
    std::string sign(std::string_view content, bool prehashed = true,
                     const std::string& trusted_comment = "timestamp:1700000000\tfile:olix") const {
        std::string message(content);
        if (prehashed) {
            std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
            crypto_generichash(hash.data(), hash.size(),
                               reinterpret_cast<const unsigned char*>(content.data()),
                               content.size(), nullptr, 0);
            message = bytes(hash);
        }
        const std::string signature = detached(message);
        const std::string global = detached(signature + trusted_comment);
        return "untrusted comment: signature from a test key\n" +
               to_base64((prehashed ? "ED" : "Ed") + bytes(key_id_) + signature) +
               "\ntrusted comment: " + trusted_comment + "\n" + to_base64(global) + "\n";
    }

private:
    template <std::size_t N>
    static std::string bytes(const std::array<unsigned char, N>& array) {
        return std::string(reinterpret_cast<const char*>(array.data()), N);
    }
    std::string detached(const std::string& message) const {
        std::array<unsigned char, crypto_sign_BYTES> signature{};
        crypto_sign_detached(signature.data(), nullptr,
                             reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                             secret_.data());
        return bytes(signature);
    }

    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_{};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_{};
    std::array<unsigned char, 8> key_id_{};
};

}  // namespace olix::testing_support
