#pragma once
// The update manifest at the updater's endpoint: the newest version, its
// notes and date, and per platform where its package is and its signature.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.hpp"

namespace olix::shell::updater {

struct UpdateOffer {
    std::string version;
    std::optional<std::string> notes;
    std::optional<std::string> date;  // RFC 3339
    std::string url;
    std::string signature;  // base64 of the package's signature file
    // The package's length in bytes, when the entry states it ("size").
    std::optional<std::uint64_t> size;
};

// The platform key of this build in the manifest's "platforms", e.g. "linux-x86_64".
std::string_view this_platform();

// A text from the manifest as a message shows it; a long one is cut short.
std::string shown(std::string_view text);

// Reads the manifest's entry for `platform`.
Result<UpdateOffer> parse_manifest(std::string_view json_text, std::string_view platform);

}  // namespace olix::shell::updater
