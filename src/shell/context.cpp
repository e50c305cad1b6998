#include "shell/context.hpp"

#include "build_config.hpp"

namespace olix::shell {

AppContext build_app_context(std::shared_ptr<const AssetSource> assets) {
    return AppContext{build::product_name, build::version, build::identifier, std::move(assets)};
}

}  // namespace olix::shell
