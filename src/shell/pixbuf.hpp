#pragma once
// Images decoded from bytes in memory (PNG and whatever else GdkPixbuf reads).

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <string_view>

#include "common/error.hpp"
#include "shell/gobject.hpp"

namespace olix::shell {

Result<GObjectPtr<GdkPixbuf>> decode_pixbuf(std::string_view bytes);

}  // namespace olix::shell
