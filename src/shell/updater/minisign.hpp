#pragma once
// Ed25519 signatures in the minisign file format, checked with libsodium.
//
// A public-key file is a comment line and a base64 line: "Ed", an 8-byte key
// id and the 32-byte key. A signature file is four lines: an untrusted
// comment; base64 of the algorithm ("ED": of the BLAKE2b-512 hash of the file,
// "Ed": of the file itself), the key id and the 64-byte signature; the trusted
// comment; base64 of the signature of (signature bytes + trusted comment).

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/error.hpp"

namespace olix::shell::updater {

using KeyId = std::array<unsigned char, 8>;

struct PublicKey {
    KeyId key_id{};
    std::array<unsigned char, 32> key{};
};

struct Signature {
    bool prehashed = true;  // "ED"; false for the legacy "Ed"
    KeyId key_id{};
    std::array<unsigned char, 64> signature{};
    std::string trusted_comment;
    std::array<unsigned char, 64> global_signature{};
};

Result<PublicKey> parse_public_key(std::string_view file_text);
Result<Signature> parse_signature(std::string_view file_text);

// The key id as the key's comment line shows it: 16 upper-case hex digits.
std::string key_id_text(const KeyId& id);

// Refuses a signature made with another key than `key`.
Result<> check_key(const PublicKey& key, const Signature& signature);

// Checks that the trusted comment was signed with `key`, together with the
// signature's bytes; it needs no content, so it can come before a download.
Result<> verify_trusted_comment(const PublicKey& key, const Signature& signature);

// Checks that `signature` was made with `key` over `content`, trusted comment included.
Result<> verify(const PublicKey& key, const Signature& signature, std::string_view content);
// The same over a file's content; the prehashed form reads it in pieces.
Result<> verify_file(const PublicKey& key, const Signature& signature,
                     const std::filesystem::path& file);

}  // namespace olix::shell::updater
