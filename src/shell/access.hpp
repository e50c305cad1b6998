#pragma once
// Which shell commands the page may call. Every grant is for window "main"
// showing one of the program's own pages; the program's own commands (names
// without "plugin:") are not subject to it.

#include <filesystem>
#include <span>
#include <string_view>

#include "common/error.hpp"
#include "shell/invoke.hpp"

namespace olix::shell {

// The only window the grants are for.
inline constexpr std::string_view granted_window = "main";

// Every granted key, "plugin:<component>|<command>", sorted.
std::span<const std::string_view> granted_commands();

bool is_granted(std::string_view command);

// Refuses a plugin call that is not granted, comes from another window or
// from a page that is not the program's own, with a text naming the command.
Result<> check_access(const Invoke& call);

// Whether a path lies in the file-system scope: the application local data
// directory itself and everything beneath it. The path is normalised
// lexically first, so ".." cannot climb out; relative paths are outside.
bool fs_path_allowed(const std::filesystem::path& path,
                     const std::filesystem::path& app_local_data_dir);

}  // namespace olix::shell
