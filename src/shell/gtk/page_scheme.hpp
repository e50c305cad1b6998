#pragma once
// The olix:// scheme: the page's files, each with the Content-Security-Policy
// header, served to one web context.

#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shell/assets.hpp"

namespace olix::shell::gtk {

inline constexpr const char* page_scheme = "olix";
// Every page URI starts with this; anything else is not ours.
inline constexpr std::string_view page_origin = "olix://localhost/";

bool is_page_uri(const char* uri);

// Registers the scheme on the context, secure and CORS-enabled; every file is
// sent with the Content-Security-Policy `policy`.
void register_page_scheme(WebKitWebContext* context, std::shared_ptr<const AssetSource> assets,
                          std::string policy);

}  // namespace olix::shell::gtk
