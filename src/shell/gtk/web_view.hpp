#pragma once
// The web view that holds our page: its settings, the script with the
// system's facts that runs before the page's own, and the guards that keep
// it on our page. Main thread only.

#include <webkit2/webkit2.h>

#include "shell/page_settings.hpp"

namespace olix::shell::gtk {

// A floating view on `context` whose page talks through `messages`; the
// window it is added to sinks it. `live_screen` and `page` are handed to the
// page with the system's facts.
WebKitWebView* make_web_view(WebKitWebContext* context, WebKitUserContentManager* messages,
                             const PageSettings& page, bool live_screen);

}  // namespace olix::shell::gtk
