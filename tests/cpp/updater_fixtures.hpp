#pragma once
// What an update server offers in the updater's tests: the manifest and the
// trusted comment of a signed release.

#include <string>

#include <nlohmann/json.hpp>

#include "minisign_signing.hpp"
#include "shell/updater/manifest.hpp"

namespace olix::testing_support {

// A manifest offering `version` for this platform (and something for another).
inline nlohmann::json manifest(const std::string& version, const std::string& url,
                               const std::string& signature_file) {
    return {
        {"version", version},
        {"notes", "Faster cards"},
        {"pub_date", "2024-05-01T12:00:00Z"},
        {"platforms",
         {{std::string(shell::updater::this_platform()),
           {{"url", url}, {"signature", to_base64(signature_file)}}},
          {"darwin-aarch64", {{"url", "https://elsewhere.invalid/o"}, {"signature", "eA=="}}}}}};
}

// The trusted comment a release is signed with.
inline std::string release(const std::string& version, const std::string& file) {
    return "olix " + version + " " + file;
}

}  // namespace olix::testing_support
