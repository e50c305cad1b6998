#pragma once
// What the user's settings files give the page itself: the link-metadata
// service, from $XDG_CONFIG_HOME/<identifier>/links.json
// ({"metadata_base": "https://…"}). The shells hand it to the page before its
// first script as `window.__olixSettings` and let the page's policy connect
// to it. Off (empty) unless the file names one.

#include <filesystem>
#include <string>
#include <string_view>

#include "common/error.hpp"
#include "common/settings_file.hpp"

namespace olix::shell {

struct PageSettings {
    // Where GET <base>/<copied URL> is sent: https, or http on this machine
    // only; no trailing slash, query or fragment. Empty: copied links are
    // stored without asking anyone.
    std::string link_metadata_base;
    // Its scheme, host and port, as the page's policy names it; empty when off.
    std::string link_metadata_origin;
};

// The settings with the file's text applied, or why the file cannot be used.
Result<PageSettings> apply_link_settings(PageSettings base, std::string_view file_text);

// The settings from `file`; one that is missing gives none, one that cannot
// be used gives none and the line to log. The shells need the settings
// before the logger is installed, so the caller logs that line.
ReadSettings<PageSettings> load_page_settings(const std::filesystem::path& file);

// "window.__olixSettings = {"linkMetadataBase": …};", safe inline in HTML.
std::string page_settings_script(const PageSettings& settings);

}  // namespace olix::shell
