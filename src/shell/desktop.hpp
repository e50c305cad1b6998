#pragma once
// What the desktop offers beyond the page's window: which program is in front,
// how tall the taskbar is, typing the paste keys into it, and opening links.
// Main thread only.

#include <string>

#include "common/error.hpp"

namespace olix::shell {

class DesktopHelpers {
public:
    virtual ~DesktopHelpers() = default;
    // The process name of the focused window's program; empty when unknown.
    virtual std::string foreground_app() = 0;
    // Pixels the taskbar keeps free at the bottom of the first monitor; 0 when unknown.
    virtual int taskbar_height() = 0;
    // Types the paste shortcut into whatever has the focus.
    virtual void send_paste() = 0;
    // Hands a link to the user's preferred program for it.
    virtual Result<> open_uri(const std::string& uri) = 0;
};

}  // namespace olix::shell
