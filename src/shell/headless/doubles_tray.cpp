#include "shell/headless/doubles.hpp"

namespace olix::shell::headless {

void add_tray_routes(HeadlessBackend&, App&) {}

}  // namespace olix::shell::headless
