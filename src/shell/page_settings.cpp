#include "shell/page_settings.hpp"

#include <gio/gio.h>

#include <nlohmann/json.hpp>

#include "shell/gobject.hpp"
#include "shell/os_facts.hpp"

namespace olix::shell {

namespace {

bool is_loopback_host(const std::string& host) {
    if (g_ascii_strcasecmp(host.c_str(), "localhost") == 0) {
        return true;
    }
    const GObjectPtr<GInetAddress> address(g_inet_address_new_from_string(host.c_str()));
    return address && g_inet_address_get_is_loopback(address.get());
}

// The base without its trailing slashes, and its origin; refused unless it
// is a plain https URL, or an http one on this machine: link metadata would
// otherwise travel unencrypted, and the page may connect to nothing else.
Result<PageSettings> checked_base(std::string text) {
    while (text.ends_with('/')) {
        text.pop_back();
    }
    if (text.empty()) {
        return PageSettings{};
    }
    GError* raw_error = nullptr;
    const std::unique_ptr<GUri, decltype(&g_uri_unref)> uri(
        g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, &raw_error), &g_uri_unref);
    const GErrorPtr error(raw_error);
    if (!uri) {
        return fail("`metadata_base` is not a URL: " +
                    std::string(error ? error->message : "unknown error"));
    }
    const std::string scheme = g_uri_get_scheme(uri.get());  // always lower case
    const char* raw_host = g_uri_get_host(uri.get());
    const GText lower_host(raw_host != nullptr ? g_ascii_strdown(raw_host, -1) : nullptr);
    const std::string host = lower_host ? lower_host.get() : "";
    if (host.empty() || (scheme != "https" && scheme != "http")) {
        return fail("`metadata_base` is not an http(s) URL with a host");
    }
    if (scheme == "http" && !is_loopback_host(host)) {
        return fail("`metadata_base` must be https; plain http only on this machine");
    }
    if (g_uri_get_userinfo(uri.get()) != nullptr || g_uri_get_query(uri.get()) != nullptr ||
        g_uri_get_fragment(uri.get()) != nullptr) {
        return fail("`metadata_base` may hold no user, query or fragment");
    }
    std::string origin =
        scheme + "://" + (host.find(':') != std::string::npos ? "[" + host + "]" : host);
    if (const int port = g_uri_get_port(uri.get()); port != -1) {
        origin += ":" + std::to_string(port);
    }
    return PageSettings{std::move(text), std::move(origin)};
}

}  // namespace

Result<PageSettings> apply_link_settings(PageSettings base, std::string_view file_text) {
    const nlohmann::json file = nlohmann::json::parse(file_text, nullptr, false);
    if (file.is_discarded() || !file.is_object()) {
        return fail("not a JSON object");
    }
    const auto found = file.find("metadata_base");
    if (found == file.end() || found->is_null()) {
        return base;
    }
    if (!found->is_string()) {
        return fail("`metadata_base` is not a text");
    }
    return checked_base(found->get<std::string>());
}

ReadSettings<PageSettings> load_page_settings(const std::filesystem::path& file) {
    return read_settings_file(file, PageSettings{}, apply_link_settings,
                              "copied links are stored without metadata");
}

std::string page_settings_script(const PageSettings& settings) {
    return "window.__olixSettings = " +
           inline_json({{"linkMetadataBase", settings.link_metadata_base}}) + ";";
}

}  // namespace olix::shell
