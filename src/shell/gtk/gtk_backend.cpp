#include "shell/gtk/gtk_backend.hpp"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "common/log.hpp"
#include "common/try.hpp"
#include "shell/app.hpp"
#include "shell/csp.hpp"
#include "shell/events.hpp"
#include "shell/gtk/page_scheme.hpp"
#include "shell/gtk/window_icon.hpp"
#include "shell/main_loop.hpp"
#include "shell/paths.hpp"
#include "shell/pixbuf.hpp"

namespace olix::shell::gtk {

namespace {

constexpr guint pressure_limit_mb = 64;
constexpr double pressure_poll_seconds = 30;

struct PressureSettingsFree {
    void operator()(WebKitMemoryPressureSettings* settings) const {
        webkit_memory_pressure_settings_free(settings);
    }
};
using PressureSettings = std::unique_ptr<WebKitMemoryPressureSettings, PressureSettingsFree>;

// The page is small and lives for days: the web and network processes give
// back caches and collect garbage once they hold more than a few tens of MB,
// and are never ended for their size.
PressureSettings lean_pressure_settings() {
    PressureSettings settings(webkit_memory_pressure_settings_new());
    webkit_memory_pressure_settings_set_memory_limit(settings.get(), pressure_limit_mb);
    // Strict first: a conservative threshold must stay below the strict one,
    // and the default strict one (0.5) would refuse 0.5.
    webkit_memory_pressure_settings_set_strict_threshold(settings.get(), 0.75);
    webkit_memory_pressure_settings_set_conservative_threshold(settings.get(), 0.5);
    webkit_memory_pressure_settings_set_kill_threshold(settings.get(), 0);
    webkit_memory_pressure_settings_set_poll_interval(settings.get(), pressure_poll_seconds);
    return settings;
}

// Where the view keeps local storage (under the data directory, so that it
// survives a restart) and its caches.
Result<GObjectPtr<WebKitWebContext>> make_web_context(const App& app) {
    OLIX_TRY_AS(const std::filesystem::path data, app.app_data_dir());
    const std::filesystem::path storage = data / "webview";
    OLIX_TRY(create_private_dir(storage), "cannot create " + storage.string());
    OLIX_TRY_AS(const std::filesystem::path cache, app_cache_dir(app.context().identifier));
    OLIX_TRY(create_private_dir(cache), "cannot create " + cache.string());
    const PressureSettings pressure = lean_pressure_settings();
    // For the network process, which starts with the first view.
    webkit_website_data_manager_set_memory_pressure_settings(pressure.get());
    const auto manager = adopt(webkit_website_data_manager_new(
        "base-data-directory", storage.c_str(), "base-cache-directory", cache.c_str(), nullptr));
    if (!manager) {
        return fail("cannot create the web view's data manager");
    }
    auto context = adopt(WEBKIT_WEB_CONTEXT(
        g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager.get(),
                     "memory-pressure-settings", pressure.get(), nullptr)));
    if (!context) {
        return fail("cannot create the web context");
    }
    // One page from memory: a cache of pages and resources would only hold
    // copies of what the asset store has already.
    webkit_web_context_set_cache_model(context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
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

// Xlib ends the program after an IO error handler returns, and GDK's own
// handler ends it at once, without a word: this one returns, and the exit
// handler below, which Xlib calls next, has the back end to end it in order.
int ignore_io_error(Display*) {
    return 0;
}

// Never returns into Xlib, whose connection is gone: the page went with it,
// so what needs carrying over is already in the back end.
void end_on_lost_display(Display*, void* data) {
    log::warn(log::target_app, "Stopping: the display went away");
    const auto& lost = *static_cast<const std::function<void()>*>(data);
    if (lost) {
        lost();
    }
    log::flush();
    std::_Exit(0);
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
    XSetIOErrorHandler(ignore_io_error);
    XSetIOErrorExitHandler(gdk_x11_display_get_xdisplay(gdk_display_get_default()),
                           end_on_lost_display, &options_.display_lost);
    desktop_.set_lost_display(end_on_lost_display, &options_.display_lost);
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
    // The strip docks on the work area's lower edge, which may move later.
    if (!options_.live_screen) {
        work_area_ = std::make_unique<WorkAreaWatch>(gdk_display_get_default(),
                                                     [this] { emit(work_area_event, "null"); });
    }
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

void prepare_web_engine_environment() {
    // The engine's own watch on the system's free memory reads /proc every
    // few seconds for as long as the program runs; the web and network
    // processes watch their own size instead (lean_pressure_settings).
    ::setenv("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1", 0);
    // Nothing of ours draws with GL; without this, GDK's display set-up loads
    // and starts the GL driver only to rank the screen's visuals for it
    // (about 100 ms of the start under a software driver).
    ::setenv("GDK_GL", "disable", 0);
    // The page's script is small and waits on the back end: run in the
    // interpreter, it shows the strip as fast, and the web process keeps
    // about 12 MB less (compiled code and the compilers' own memory).
    ::setenv("JSC_useJIT", "0", 0);
}

std::unique_ptr<Backend> make_backend(Options options) {
    return std::make_unique<GtkBackend>(std::move(options));
}

}  // namespace olix::shell::gtk
