#pragma once
// The path plugin: "plugin:path|resolve_directory" {directory, path} answers an
// absolute path in the resource directory (where the executable lies) or the
// application data directory ("appData").

#include <filesystem>

#include "shell/plugin.hpp"

namespace olix::shell {

// The executable's directory joined with `relative`, normalised lexically.
Result<std::filesystem::path> resolve_resource(const std::filesystem::path& relative);

// The bytes of a resolved resource file: the file where an installation put
// one, else the program's own copy. The page's images ("../public/NAME") are
// built into the program, so it needs no file beside it wherever it runs.
Result<std::string> read_resource(const std::filesystem::path& file);

class PathPlugin final : public Plugin {
public:
    std::string_view name() const override { return "path"; }
    bool handle(App& app, std::string_view command, Invoke& call) override;
};

}  // namespace olix::shell
