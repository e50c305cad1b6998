#include "shell/updater/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

#include "common/base64.hpp"
#include "common/file.hpp"
#include "common/try.hpp"

namespace olix::shell::updater {

namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment:";
constexpr std::string_view trusted_prefix = "trusted comment: ";

Result<> ready() {
    if (sodium_init() < 0) {
        return fail("the signature library did not start");
    }
    return {};
}

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        lines.push_back(line);
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    while (!lines.empty() && lines.back().empty()) {
        lines.pop_back();
    }
    return lines;
}

template <std::size_t N>
void copy_bytes(std::array<unsigned char, N>& to, std::string_view from) {
    std::memcpy(to.data(), from.data(), N);
}

Result<> check_signature(const PublicKey& key, const Signature& signature,
                         const unsigned char* message, std::size_t length) {
    OLIX_TRY(check_key(key, signature));
    if (crypto_sign_verify_detached(signature.signature.data(), message, length, key.key.data()) !=
        0) {
        return fail("the signature does not match the package");
    }
    return verify_trusted_comment(key, signature);
}

using Hash = std::array<unsigned char, crypto_generichash_BYTES_MAX>;  // BLAKE2b-512

}  // namespace

std::string key_id_text(const KeyId& id) {
    // The id is stored little-endian and shown as the number it is.
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (auto byte = id.rbegin(); byte != id.rend(); ++byte) {
        text += digits[*byte >> 4];
        text += digits[*byte & 0x0F];
    }
    return text;
}

Result<PublicKey> parse_public_key(std::string_view file_text) {
    const auto refuse = [](std::string why) {
        return fail("invalid public key: " + std::move(why));
    };
    auto lines = lines_of(file_text);
    if (!lines.empty() && lines.front().starts_with(untrusted_prefix)) {
        lines.erase(lines.begin());
    }
    if (lines.size() != 1) {
        return refuse("expected a comment line and one key line");
    }
    auto bytes = from_base64(lines[0]);
    if (!bytes) {
        return refuse("the key line is " + bytes.error().message());
    }
    if (bytes->size() != 2 + 8 + 32) {
        return refuse("the key line holds " + std::to_string(bytes->size()) + " bytes, not 42");
    }
    if (!bytes->starts_with("Ed")) {
        return refuse("not an Ed25519 key");
    }
    PublicKey key;
    copy_bytes(key.key_id, std::string_view(*bytes).substr(2, 8));
    copy_bytes(key.key, std::string_view(*bytes).substr(10, 32));
    return key;
}

Result<Signature> parse_signature(std::string_view file_text) {
    const auto refuse = [](std::string why) {
        return fail("invalid signature: " + std::move(why));
    };
    const auto lines = lines_of(file_text);
    if (lines.size() != 4) {
        return refuse("expected four lines, found " + std::to_string(lines.size()));
    }
    if (!lines[0].starts_with(untrusted_prefix)) {
        return refuse("the first line is not an untrusted comment");
    }
    auto bytes = from_base64(lines[1]);
    if (!bytes) {
        return refuse("the signature line is " + bytes.error().message());
    }
    if (bytes->size() != 2 + 8 + 64) {
        return refuse("the signature line holds " + std::to_string(bytes->size()) +
                      " bytes, not 74");
    }
    Signature signature;
    if (bytes->starts_with("ED")) {
        signature.prehashed = true;
    } else if (bytes->starts_with("Ed")) {
        signature.prehashed = false;
    } else {
        return refuse("unknown algorithm `" + bytes->substr(0, 2) + "`");
    }
    copy_bytes(signature.key_id, std::string_view(*bytes).substr(2, 8));
    copy_bytes(signature.signature, std::string_view(*bytes).substr(10, 64));
    if (!lines[2].starts_with(trusted_prefix)) {
        return refuse("the third line is not a trusted comment");
    }
    signature.trusted_comment = lines[2].substr(trusted_prefix.size());
    auto global = from_base64(lines[3]);
    if (!global) {
        return refuse("the trusted comment's signature is " + global.error().message());
    }
    if (global->size() != 64) {
        return refuse("the trusted comment's signature holds " + std::to_string(global->size()) +
                      " bytes, not 64");
    }
    copy_bytes(signature.global_signature, *global);
    return signature;
}

Result<> check_key(const PublicKey& key, const Signature& signature) {
    if (signature.key_id != key.key_id) {
        return fail("the signature was made with key " + key_id_text(signature.key_id) +
                    ", not with the trusted key " + key_id_text(key.key_id));
    }
    return {};
}

Result<> verify_trusted_comment(const PublicKey& key, const Signature& signature) {
    OLIX_TRY(ready());
    OLIX_TRY(check_key(key, signature));
    // It signs the package's signature followed by the comment.
    std::string signed_comment(reinterpret_cast<const char*>(signature.signature.data()),
                               signature.signature.size());
    signed_comment += signature.trusted_comment;
    if (crypto_sign_verify_detached(signature.global_signature.data(),
                                    reinterpret_cast<const unsigned char*>(signed_comment.data()),
                                    signed_comment.size(), key.key.data()) != 0) {
        return fail("the trusted comment's signature does not match it");
    }
    return {};
}

Result<> verify(const PublicKey& key, const Signature& signature, std::string_view content) {
    OLIX_TRY(ready());
    const auto* bytes = reinterpret_cast<const unsigned char*>(content.data());
    if (!signature.prehashed) {
        return check_signature(key, signature, bytes, content.size());
    }
    Hash hash{};
    crypto_generichash(hash.data(), hash.size(), bytes, content.size(), nullptr, 0);
    return check_signature(key, signature, hash.data(), hash.size());
}

// The legacy form holds the whole update file in memory.
constexpr std::size_t legacy_signed_bytes = std::size_t{1} << 30;

Result<> verify_file(const PublicKey& key, const Signature& signature,
                     const std::filesystem::path& file) {
    OLIX_TRY(ready());
    if (!signature.prehashed) {
        // The legacy form signs the whole file at once.
        auto content = read_file(file, legacy_signed_bytes);
        if (!content) {
            return fail("cannot read " + file.string());
        }
        return verify(key, signature, *content);
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return fail("cannot read " + file.string());
    }
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    std::vector<char> buffer(64 * 1024);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(buffer.data()),
                                  static_cast<unsigned long long>(in.gcount()));
    }
    if (in.bad()) {
        return fail("cannot read " + file.string());
    }
    Hash hash{};
    crypto_generichash_final(&state, hash.data(), hash.size());
    return check_signature(key, signature, hash.data(), hash.size());
}

}  // namespace olix::shell::updater
