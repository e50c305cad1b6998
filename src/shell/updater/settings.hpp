#pragma once
// Where the updater looks and whom it trusts: the configuration compiled into
// the program, which an optional user file can point elsewhere.
//
// $XDG_CONFIG_HOME/<identifier>/updater.json: {"endpoint", "pubkey", "ca_file"},
// each optional; "ca_file" adds a trust root (PEM) for the HTTPS transfers.

#include <filesystem>
#include <string>
#include <string_view>

#include "common/error.hpp"
#include "shell/context.hpp"

namespace olix::shell::updater {

struct UpdaterSettings {
    std::string endpoint;
    std::string pubkey;  // base64 of a public-key file
    std::string ca_file;
};

UpdaterSettings compiled_settings(const UpdaterConfig& config);

Result<std::filesystem::path> override_path(std::string_view identifier);

// `base` with what the override file's text sets.
Result<UpdaterSettings> apply_override(UpdaterSettings base, std::string_view file_text);

// The compiled settings with the override file applied when there is one; a
// file that cannot be read or used is logged and the compiled settings kept.
UpdaterSettings load_settings(const AppContext& context);

}  // namespace olix::shell::updater
