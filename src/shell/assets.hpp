#pragma once
// The page's files as the shell serves them: looked up by exact path.

#include <optional>
#include <string>
#include <string_view>

namespace olix::shell {

class AssetSource {
public:
    virtual ~AssetSource() = default;
    // The file's bytes for an exact, case-sensitive key ("/index.html"), or nothing.
    virtual std::optional<std::string> get(std::string_view path) const = 0;
};

// The MIME type for a request path, by its extension.
std::string_view mime_type(std::string_view path);

}  // namespace olix::shell
