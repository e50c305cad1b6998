#pragma once
// A one-file page that stands in until the real page is embedded.

#include "shell/assets.hpp"

namespace olix::shell {

class PlaceholderAssets final : public AssetSource {
public:
    std::optional<std::string> get(std::string_view path) const override;
};

}  // namespace olix::shell
