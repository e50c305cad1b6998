#pragma once
// The program's icon (icons/32x32.png), compiled in when the build found it.

#include <span>

namespace olix::shell::gtk {

// The PNG bytes, or nothing.
std::span<const unsigned char> window_icon_png();

}  // namespace olix::shell::gtk
