// The commands that ask the desktop: which program is in front, how much room
// the taskbar takes, and the paste keys. They never fail: without a desktop
// they answer as if nothing were known.

#include "app/commands.hpp"
#include "common/json_writer.hpp"
#include "common/text.hpp"

namespace olix::commands {

Reply foreground_app(shell::App& application, const shell::Args&) {
    shell::DesktopHelpers* desktop = application.backend().desktop();
    const std::string name = desktop != nullptr ? desktop->foreground_app() : "";
    // A process name that is not UTF-8 is no name the page can show.
    return JsonWriter().string(is_valid_utf8(name) ? trim_white_space(name) : "").take();
}

Reply taskbar_height(shell::App& application, const shell::Args&) {
    shell::DesktopHelpers* desktop = application.backend().desktop();
    return JsonWriter().i64(desktop != nullptr ? desktop->taskbar_height() : 0).take();
}

Reply send_paste(shell::App& application, const shell::Args&) {
    if (shell::DesktopHelpers* desktop = application.backend().desktop()) {
        desktop->send_paste();
    }
    return std::string("null");
}

}  // namespace olix::commands
