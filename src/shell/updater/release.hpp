#pragma once
// What a package's signature says it is: its trusted comment names the
// release, "olix VERSION FILE", and is signed with the package. A package
// signed as one release cannot be offered as another, whatever the unsigned
// manifest claims.

#include <string>
#include <string_view>

#include "common/error.hpp"
#include "shell/updater/manifest.hpp"
#include "shell/updater/minisign.hpp"

namespace olix::shell::updater {

struct SignedRelease {
    std::string version;
    std::string file;
};

// The release a trusted comment names.
Result<SignedRelease> parse_release_comment(std::string_view comment);

// The file name an address ends in: its last path segment, as written.
std::string file_name_of(std::string_view url);

// Checks, before the package is fetched, that the signature's trusted comment
// is signed with `key` and names the offered version and file, and that this
// version is newer than `current_version`.
Result<> check_signed_release(const PublicKey& key, const Signature& signature,
                              const UpdateOffer& offer, std::string_view current_version);

}  // namespace olix::shell::updater
