#pragma once
// The application context: who the program is and what its page is made of.
// It is built once at start and read-only from then on.

#include <memory>
#include <string>

#include "shell/assets.hpp"

namespace olix::shell {

struct AppContext {
    std::string product_name;
    std::string version;
    std::string identifier;
    std::shared_ptr<const AssetSource> assets;
};

}  // namespace olix::shell

namespace olix::shell {

// The context of this build: the identity compiled in from olix.conf.json and
// the page's files.
AppContext build_app_context(std::shared_ptr<const AssetSource> assets);

}  // namespace olix::shell
