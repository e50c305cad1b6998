#include "shell/gtk/page_scheme.hpp"

#include <optional>

#include "shell/gobject.hpp"

namespace olix::shell::gtk {

namespace {

struct Handler {
    std::shared_ptr<const AssetSource> assets;
    std::string policy;
};

// The asset key of a request, or nothing for another host or a broken escape.
std::optional<std::string> asset_key(WebKitURISchemeRequest* request) {
    if (!is_page_uri(webkit_uri_scheme_request_get_uri(request))) {
        return std::nullopt;
    }
    const std::string_view path = webkit_uri_scheme_request_get_path(request);
    if (path.empty() || path == "/") {
        return "/index.html";
    }
    const GText decoded(g_uri_unescape_segment(path.data(), path.data() + path.size(), nullptr));
    if (!decoded) {
        return std::nullopt;
    }
    return std::string(decoded.get());
}

void not_found(WebKitURISchemeRequest* request) {
    GError* error = g_error_new(WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST,
                                "not found: %s", webkit_uri_scheme_request_get_uri(request));
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
    const auto& handler = *static_cast<const Handler*>(data);
    const std::optional<std::string> key = asset_key(request);
    std::optional<std::string> file =
        key && handler.assets ? handler.assets->get(*key) : std::nullopt;
    if (!file) {
        return not_found(request);
    }
    const auto size = static_cast<gint64>(file->size());
    auto* text = new std::string(std::move(*file));  // owned by the bytes from here on
    GBytes* bytes = g_bytes_new_with_free_func(
        text->data(), text->size(), [](gpointer owned) { delete static_cast<std::string*>(owned); },
        text);
    const auto stream = adopt(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);

    const auto response = adopt(webkit_uri_scheme_response_new(stream.get(), size));
    const std::string type(mime_type(*key));
    webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
    webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    soup_message_headers_append(headers, "Content-Security-Policy", handler.policy.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

bool is_page_uri(const char* uri) {
    return uri != nullptr && std::string_view(uri).starts_with(page_origin);
}

void register_page_scheme(WebKitWebContext* context, std::shared_ptr<const AssetSource> assets,
                          std::string policy) {
    auto* handler = new Handler{std::move(assets), std::move(policy)};  // owned by the context
    webkit_web_context_register_uri_scheme(
        context, page_scheme, &serve, handler,
        [](gpointer data) { delete static_cast<Handler*>(data); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, page_scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, page_scheme);
}

}  // namespace olix::shell::gtk
