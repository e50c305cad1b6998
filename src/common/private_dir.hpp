#pragma once
// Directories that only the user may enter.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.hpp"

namespace olix {

// Creates `dir` and each missing level above it with mode 0700. Levels that
// already exist keep the mode the user gave them.
Result<> create_private_dirs(const std::filesystem::path& dir);

// Refuses what stands at `path` unless it is the user's own: a symbolic link,
// or a file or folder of another user, could hand what Olix keeps there to
// someone else. Nothing there passes. `kind` names it in the message
// ("folder", "file"), which also says the way out.
Result<> refuse_foreign(const std::filesystem::path& path, std::string_view kind);

// The same for another user's file or folder only: a link of the user's own
// passes.
Result<> refuse_other_users(const std::filesystem::path& path, std::string_view kind);

// A folder only the user may enter, made like create_private_dirs. One that
// already stood there must be the user's own and no link; one that others
// may enter or write is made private, and the value is the line to log about
// it. The levels it makes are checked the same way: another user may make
// one at the same moment in a folder open to all.
Result<std::optional<std::string>> create_own_dir(const std::filesystem::path& dir);

}  // namespace olix
