#pragma once
// The window "main": a borderless, always-on-top GTK window that stays off
// the taskbar, holding the web view with the page. It is created hidden; only
// the page shows it. Main thread only.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/gobject.hpp"
#include "shell/page_settings.hpp"
#include "shell/window.hpp"

namespace olix::shell {
class App;
}

namespace olix::shell::gtk {

class MainWindow final : public WindowHandle {
public:
    // Builds the window that the configuration describes around a view on
    // `context`, and starts loading the page. For the live screen it is an
    // ordinary window instead: shown at once, decorated, on the taskbar, not
    // kept above the others, and closing it ends the program.
    MainWindow(App& app, WebKitWebContext* context, const PageSettings& page = {},
               bool live_screen = false);
    ~MainWindow() override;
    // Signal handlers point at this object, so it stays where it is.
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    void show() override;
    void hide() override;
    bool is_visible() const override;
    std::vector<Monitor> available_monitors() const override;
    void set_size(int width, int height) override;
    void set_position(int x, int y) override;

    // Hands {"event":…,"payload":…} to the page's window.__olixDispatch.
    void emit(const std::string& event, const std::string& payload_json);
    // The same, only while `page` (Invoke::page of the call that asked for
    // it) is the document shown; what an earlier load asked for is dropped.
    void emit_to(const std::string& page, const std::string& event,
                 const std::string& payload_json);

private:
    struct WidgetDestroy {
        void operator()(GtkWidget* widget) const { gtk_widget_destroy(widget); }
    };

    bool shows_our_page() const;
    void map_now();
    void stop_waiting();
    // Physical pixels to GTK's (logical) ones.
    int logical(int physical) const;
    void apply_geometry_hints();

    static gboolean on_message(WebKitUserContentManager*, JSCValue* message,
                               WebKitScriptMessageReply* reply, gpointer self);
    static gboolean on_focus(GtkWidget*, GdkEventFocus* event, gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    static gboolean on_delete(GtkWidget* window, GdkEvent*, gpointer);
    static gboolean on_delete_ending(GtkWidget*, GdkEvent*, gpointer self);
    static void on_snapshot(GObject* view, GAsyncResult* result, gpointer self);
    static void on_fresh_frame(GObject* view, GAsyncResult* result, gpointer self);
    static gboolean on_wait_over(gpointer self);
    static gboolean on_draw_view(GtkWidget*, cairo_t* cr, gpointer self);
    static gboolean on_map(GtkWidget*, GdkEvent*, gpointer self);
    static GdkFilterReturn on_x_event(GdkXEvent* raw, GdkEvent*, gpointer self);
    static gboolean on_front_check(gpointer self);
    // Once mapped, the window asks to be in front with the keyboard, and
    // takes both itself should the window manager not give them.
    void come_to_front();
    void stop_front_check();

    struct SurfaceDestroy {
        void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
    };

    App& app_;
    GObjectPtr<WebKitUserContentManager> messages_;
    std::unique_ptr<GtkWidget, WidgetDestroy> window_;
    WebKitWebView* view_ = nullptr;  // owned by the window
    bool fixed_size_ = false;        // the user may not resize it
    bool takes_focus_ = true;        // showing it also gives it the keyboard
    GdkGeometry geometry_{};
    GdkWindowHints hints_ = static_cast<GdkWindowHints>(0);
    std::optional<std::pair<int, int>> position_;  // where the page put it, logical pixels
    // Counts the documents the view has shown: every load and reload is a new page.
    std::uint64_t page_ = 0;
    // A show waits for a picture of the page as it is now, which stands in
    // for the view's last frame until the view has drawn a new one.
    GObjectPtr<GCancellable> waits_;  // the show's snapshot and frame wait
    bool showing_ = false;            // a show waits for its snapshot
    std::unique_ptr<cairo_surface_t, SurfaceDestroy> cover_;
    guint wait_due_ = 0;        // the end of either wait
    bool drawn_ = false;        // the view has a frame of its own, which may be old
    int xi_opcode_ = 0;         // set once the window filters its focus events on X11
    bool wants_front_ = false;  // a show waits for the window to be mapped
    guint32 front_time_ = 0;    // the server time the show stands for
    guint front_check_ = 0;     // the look at whether the window got the keyboard
};

}  // namespace olix::shell::gtk
