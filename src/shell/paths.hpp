#pragma once
// Where the application's files are: its per-user directories, named by its
// identifier, and the executable it runs from.

#include <filesystem>
#include <string_view>

#include "common/error.hpp"

namespace olix::shell {

// The XDG base directory `variable` names when it is absolute, or
// $HOME/`fallback` ("cannot resolve the <variable> directory: ..." without a home).
Result<std::filesystem::path> xdg_base_dir(const char* variable, const char* fallback);

// $XDG_DATA_HOME/<identifier>, or ~/.local/share/<identifier>.
Result<std::filesystem::path> app_data_dir(std::string_view identifier);

// $XDG_CONFIG_HOME/<identifier>, or ~/.config/<identifier>: the user's own
// settings files.
Result<std::filesystem::path> app_config_dir(std::string_view identifier);

// $XDG_CACHE_HOME/<identifier>, or ~/.cache/<identifier>.
Result<std::filesystem::path> app_cache_dir(std::string_view identifier);

// $XDG_STATE_HOME/<identifier>/logs, or ~/.local/state/<identifier>/logs.
Result<std::filesystem::path> app_log_dir(std::string_view identifier);

// The file this program was started from, as the system names it now (with
// " (deleted)" after it once that file was replaced). The error is the
// system's reason alone; callers say what could not be found.
Result<std::filesystem::path> own_executable();

// Creates the directory and its missing parents, each private to the user
// (0700); existing ones are kept as they are.
Result<> create_private_dir(const std::filesystem::path& dir);

}  // namespace olix::shell
