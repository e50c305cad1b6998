#include "shell/gtk/gtk_backend.hpp"

#include <gtk/gtk.h>

#include <filesystem>

#include "common/try.hpp"
#include "shell/app.hpp"
#include "shell/csp.hpp"
#include "shell/gtk/page_scheme.hpp"
#include "shell/gtk/pixbuf.hpp"
#include "shell/gtk/window_icon.hpp"
#include "shell/main_loop.hpp"
#include "shell/paths.hpp"

namespace olix::shell::gtk {

namespace {

// Where the view keeps local storage (under the data directory, so that it
// survives a restart) and its caches.
Result<GObjectPtr<WebKitWebContext>> make_web_context(const App& app) {
    OLIX_TRY_AS(const std::filesystem::path data, app.app_data_dir());
    const std::filesystem::path storage = data / "webview";
    OLIX_TRY(create_private_dir(storage), "cannot create " + storage.string());
    OLIX_TRY_AS(const std::filesystem::path cache, app_cache_dir(app.context().identifier));
    OLIX_TRY(create_private_dir(cache), "cannot create " + cache.string());
    const auto manager = adopt(webkit_website_data_manager_new(
        "base-data-directory", storage.c_str(), "base-cache-directory", cache.c_str(), nullptr));
    if (!manager) {
        return fail("cannot create the web view's data manager");
    }
    auto context = adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
    if (!context) {
        return fail("cannot create the web context");
    }
    return context;
}

void set_default_icon() {
    const std::span<const unsigned char> png = window_icon_png();
    if (png.empty()) {
        return;
    }
    const auto icon = decode_pixbuf({reinterpret_cast<const char*>(png.data()), png.size()});
    if (icon) {
        gtk_window_set_default_icon(icon->get());
    }
}

}  // namespace

GtkBackend::GtkBackend(Options options) : options_(std::move(options)) {}

GtkBackend::~GtkBackend() = default;

Result<> GtkBackend::start(App& app) {
    // The shell speaks X11 (keyboard grabs, window placement), on Wayland through XWayland.
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) {
        return fail("cannot open the display");
    }
    clipboard_ = std::make_unique<GtkClipboardHost>(gdk_display_get_default());
    desktop_.set_primary_sharing([this] { return clipboard_ && clipboard_->share_with_primary(); });
    shortcuts_ = std::make_unique<X11Shortcuts>(gdk_display_get_default());
    set_default_icon();
    OLIX_TRY_AS(GObjectPtr<WebKitWebContext> context, make_web_context(app),
                "cannot start the web view");
    context_ = std::move(context);
    register_page_scheme(
        context_.get(), app.context().assets,
        content_security_policy(options_.script_hashes, options_.page.link_metadata_origin));
    window_ =
        std::make_unique<MainWindow>(app, context_.get(), options_.page, options_.live_screen);
    return {};
}

int GtkBackend::run() {
    return loop_.run();
}

void GtkBackend::quit(int code) {
    loop_.quit(code);
}

void GtkBackend::emit(const std::string& event, const std::string& payload_json) {
    if (window_) {
        window_->emit(event, payload_json);
    }
}

void GtkBackend::emit_to(const std::string& page, const std::string& event,
                         const std::string& payload_json) {
    if (window_) {
        window_->emit_to(page, event, payload_json);
    }
}

std::unique_ptr<Backend> make_backend(Options options) {
    return std::make_unique<GtkBackend>(std::move(options));
}

}  // namespace olix::shell::gtk
