#include "shell/gtk/main_window.hpp"

#include <algorithm>

#include <X11/extensions/XInput2.h>
#include <gdk/gdkx.h>

#include "shell/app.hpp"
#include "shell/events.hpp"
#include "shell/gtk/bridge.hpp"
#include "shell/gtk/page_scheme.hpp"
#include "shell/gtk/web_view.hpp"
#include "shell/gtk/x11_front.hpp"

namespace olix::shell::gtk {

namespace {

// How long a show waits for the picture of the page, and then for the view's
// first frame of its own.
constexpr guint picture_wait_ms = 300;
constexpr guint frame_wait_ms = 500;
// How long the window manager has to hand a shown window the keyboard.
constexpr guint front_wait_ms = 250;

// Whether a picture of the view is as large as the view is now.
bool fits(cairo_surface_t* picture, GtkWidget* view) {
    if (cairo_surface_get_type(picture) != CAIRO_SURFACE_TYPE_IMAGE) {
        return false;
    }
    double scale_x = 1;
    double scale_y = 1;
    cairo_surface_get_device_scale(picture, &scale_x, &scale_y);
    GtkAllocation area{};
    gtk_widget_get_allocation(view, &area);
    return cairo_image_surface_get_width(picture) == static_cast<int>(area.width * scale_x) &&
           cairo_image_surface_get_height(picture) == static_cast<int>(area.height * scale_y);
}

// Whether an X event is the main window losing the keyboard to a key grab.
bool is_grab_focus_out(const XEvent* event, int xi_opcode) {
    if (event->type == FocusOut) {
        return event->xfocus.mode == NotifyGrab;
    }
    if (event->type == GenericEvent && event->xcookie.extension == xi_opcode &&
        event->xcookie.evtype == XI_FocusOut && event->xcookie.data != nullptr) {
        return static_cast<const XIFocusOutEvent*>(event->xcookie.data)->mode == XINotifyGrab;
    }
    return false;
}

}  // namespace

MainWindow::MainWindow(App& app, WebKitWebContext* context, const PageSettings& page,
                       bool live_screen)
    : app_(app),
      messages_(adopt(webkit_user_content_manager_new())),
      window_(gtk_window_new(GTK_WINDOW_TOPLEVEL)) {
    WindowConfig config = app.context().main_window;
    if (live_screen) {
        // Nothing docks or shows it, and there is no tray to bring it back.
        config.visible = true;
        config.decorations = true;
        config.always_on_top = false;
        config.skip_taskbar = false;
    }
    GtkWindow* window = GTK_WINDOW(window_.get());
    const std::string& title = config.title.empty() ? app.context().product_name : config.title;
    gtk_window_set_title(window, title.c_str());
    gtk_window_set_default_size(window, config.width, config.height);
    gtk_widget_set_size_request(window_.get(), config.width, config.height);
    gtk_window_set_resizable(window, config.resizable);
    fixed_size_ = !config.resizable;
    takes_focus_ = config.focus;
    gtk_window_set_accept_focus(window, config.focus);
    gtk_window_set_decorated(window, config.decorations);
    gtk_window_set_keep_above(window, config.always_on_top);
    gtk_window_set_skip_taskbar_hint(window, config.skip_taskbar);
    gtk_window_set_skip_pager_hint(window, config.skip_taskbar);
    g_signal_connect(window, "focus-in-event", G_CALLBACK(&MainWindow::on_focus), this);
    g_signal_connect(window, "focus-out-event", G_CALLBACK(&MainWindow::on_focus), this);
    g_signal_connect(window, "map-event", G_CALLBACK(&MainWindow::on_map), this);
    if (live_screen) {
        g_signal_connect(window, "delete-event", G_CALLBACK(&MainWindow::on_delete_ending), this);
    } else {
        g_signal_connect(window, "delete-event", G_CALLBACK(&MainWindow::on_delete), nullptr);
    }

    webkit_user_content_manager_register_script_message_handler_with_reply(
        messages_.get(), message_handler, nullptr);
    g_signal_connect(messages_.get(), "script-message-with-reply-received::olix",
                     G_CALLBACK(&MainWindow::on_message), this);
    view_ = make_web_view(context, messages_.get(), page, live_screen);
    g_signal_connect(view_, "load-changed", G_CALLBACK(&MainWindow::on_load_changed), this);
    // Over the view's own drawing while there is a cover. The view still
    // draws beneath it: a view that composites waits for its frames to be
    // taken before it draws the next.
    g_signal_connect_after(view_, "draw", G_CALLBACK(&MainWindow::on_draw_view), this);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view_));
    gtk_widget_show(GTK_WIDGET(view_));

    // Realized but not mapped: the X window exists for whoever places it before it is shown.
    gtk_widget_realize(window_.get());
    if (GdkWindow* gdk_window = gtk_widget_get_window(window_.get());
        GDK_IS_X11_WINDOW(gdk_window)) {
        int opcode = -1;
        int event = 0;
        int error = 0;
        XQueryExtension(GDK_WINDOW_XDISPLAY(gdk_window), "XInputExtension", &opcode, &event,
                        &error);
        xi_opcode_ = opcode;
        gdk_window_add_filter(gdk_window, &MainWindow::on_x_event, this);
    }
    const std::string start = std::string(page_origin) + config.url;
    webkit_web_view_load_uri(view_, start.c_str());
    // Our configuration creates the window hidden, so that only the page shows it.
    if (config.visible) {
        gtk_widget_show(window_.get());
    }
}

MainWindow::~MainWindow() {
    // Nothing of ours may run while the widgets go away.
    stop_waiting();
    stop_front_check();
    if (GdkWindow* gdk_window = gtk_widget_get_window(window_.get()); xi_opcode_ != 0) {
        gdk_window_remove_filter(gdk_window, &MainWindow::on_x_event, this);
    }
    g_signal_handlers_disconnect_by_data(messages_.get(), this);
    g_signal_handlers_disconnect_by_data(view_, this);
    g_signal_handlers_disconnect_by_data(window_.get(), this);
}

// A hidden view neither draws nor runs the page's timers on time, and once
// shown it first puts up the last frame it drew, from before everything that
// changed meanwhile. So a show first takes a picture of the page as it is
// now, and the window comes up with that picture in place of the view until
// the view has drawn a frame of its own.
void MainWindow::show() {
    // The first show has no old frame to hide: the view's first one is the
    // fresh one.
    if (gtk_widget_get_visible(window_.get()) || !shows_our_page() || !drawn_) {
        map_now();
        return;
    }
    if (showing_) {
        return;
    }
    stop_waiting();
    waits_ = adopt(g_cancellable_new());
    showing_ = true;
    webkit_web_view_get_snapshot(view_, WEBKIT_SNAPSHOT_REGION_VISIBLE,
                                 WEBKIT_SNAPSHOT_OPTIONS_NONE, waits_.get(),
                                 &MainWindow::on_snapshot, this);
    // A busy page must not keep the window from coming up.
    wait_due_ = g_timeout_add(picture_wait_ms, &MainWindow::on_wait_over, this);
}

void MainWindow::on_snapshot(GObject* view, GAsyncResult* result, gpointer self_data) {
    GError* raw = nullptr;
    cairo_surface_t* picture =
        webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &raw);
    const GErrorPtr error(raw);
    if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        return;  // the show was called off, or the window is gone
    }
    std::unique_ptr<cairo_surface_t, SurfaceDestroy> cover(picture);
    auto& self = *static_cast<MainWindow*>(self_data);
    if (!self.showing_) {
        return;  // hidden again meanwhile
    }
    g_source_remove(self.wait_due_);
    self.wait_due_ = 0;
    // Without a picture the window still comes up, with the view's own frame;
    // so it does when the picture does not fit the view.
    if (self.drawn_ && cover && fits(cover.get(), GTK_WIDGET(self.view_))) {
        self.cover_ = std::move(cover);
    }
    self.map_now();
    if (!self.cover_) {
        return;
    }
    // The second animation frame begins once the first one drawn since the
    // show has reached the view.
    static constexpr char two_frames[] =
        "await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));";
    webkit_web_view_call_async_javascript_function(self.view_, two_frames, -1, nullptr, nullptr,
                                                   nullptr, self.waits_.get(),
                                                   &MainWindow::on_fresh_frame, self_data);
    // Should the page never draw, the view's own frame comes back before long.
    self.wait_due_ = g_timeout_add(frame_wait_ms, &MainWindow::on_wait_over, self_data);
}

void MainWindow::on_fresh_frame(GObject* view, GAsyncResult* result, gpointer self_data) {
    GError* raw = nullptr;
    JSCValue* value =
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &raw);
    if (value != nullptr) {
        g_object_unref(value);
    }
    const GErrorPtr error(raw);
    if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        return;
    }
    static_cast<MainWindow*>(self_data)->stop_waiting();
}

// No picture in time: the window comes up with the view's own frame. No
// frame in time: the view's own frame comes back.
gboolean MainWindow::on_wait_over(gpointer self_data) {
    auto& self = *static_cast<MainWindow*>(self_data);
    self.wait_due_ = 0;
    const bool mapped = !self.showing_;
    self.stop_waiting();
    if (!mapped) {
        self.map_now();
    }
    return G_SOURCE_REMOVE;
}

gboolean MainWindow::on_draw_view(GtkWidget*, cairo_t* cr, gpointer self_data) {
    auto& self = *static_cast<MainWindow*>(self_data);
    self.drawn_ = true;
    if (!self.cover_) {
        return FALSE;
    }
    cairo_set_source_surface(cr, self.cover_.get(), 0, 0);
    cairo_paint(cr);
    return TRUE;
}

// Ends what a show waits for: its snapshot, its frames, its cover.
void MainWindow::stop_waiting() {
    if (waits_) {
        g_cancellable_cancel(waits_.get());
        waits_.reset();
    }
    showing_ = false;
    if (wait_due_ != 0) {
        g_source_remove(wait_due_);
        wait_due_ = 0;
    }
    if (cover_) {
        cover_.reset();
        gtk_widget_queue_draw(GTK_WIDGET(view_));
    }
}

void MainWindow::map_now() {
    showing_ = false;
    // GTK forgets a position when it hides the window: asked again, it maps
    // the window there, where the window manager leaves a user position.
    if (position_ && !gtk_widget_get_visible(window_.get())) {
        gtk_window_move(GTK_WINDOW(window_.get()), position_->first, position_->second);
    }
    gtk_widget_show(window_.get());
    if (!takes_focus_) {
        return;
    }
    // Shown from a global shortcut or the tray, no event of ours carries a user
    // time, and a window manager that prevents focus stealing would leave the
    // keyboard where it was. The server's time now stands for the user's act.
    GdkWindow* gdk_window = gtk_widget_get_window(window_.get());
    const guint32 now = gdk_window != nullptr && GDK_IS_X11_WINDOW(gdk_window)
                            ? gdk_x11_get_server_time(gdk_window)
                            : GDK_CURRENT_TIME;
    gtk_window_present_with_time(GTK_WINDOW(window_.get()), now);
    // GTK asks for the keyboard as an application does, and a window manager
    // may keep it, and the front, for a fullscreen window: the window asks
    // again, as the user's act it is, once it is mapped.
    front_time_ = now;
    wants_front_ = true;
    if (gtk_widget_get_mapped(window_.get())) {
        come_to_front();
    }
}

gboolean MainWindow::on_map(GtkWidget*, GdkEvent*, gpointer self_data) {
    auto& self = *static_cast<MainWindow*>(self_data);
    if (self.wants_front_) {
        self.come_to_front();
    }
    return FALSE;
}

void MainWindow::come_to_front() {
    wants_front_ = false;
    stop_front_check();
    ask_to_front(gtk_widget_get_window(window_.get()), front_time_);
    front_check_ = g_timeout_add(front_wait_ms, &MainWindow::on_front_check, this);
}

gboolean MainWindow::on_front_check(gpointer self_data) {
    auto& self = *static_cast<MainWindow*>(self_data);
    self.front_check_ = 0;
    GdkWindow* gdk_window = gtk_widget_get_window(self.window_.get());
    if (gtk_widget_get_mapped(self.window_.get()) && !has_input_focus(gdk_window)) {
        force_to_front(gdk_window, gdk_x11_get_server_time(gdk_window));
    }
    return G_SOURCE_REMOVE;
}

void MainWindow::stop_front_check() {
    wants_front_ = false;
    if (front_check_ != 0) {
        g_source_remove(front_check_);
        front_check_ = 0;
    }
}

void MainWindow::hide() {
    stop_waiting();
    stop_front_check();
    gtk_widget_hide(window_.get());
    // A window manager keeps part of a shown window on the screen, so a slide
    // off it stops short; withdrawn, the window goes all the way.
    if (GdkWindow* gdk_window = gtk_widget_get_window(window_.get()); position_ && gdk_window) {
        gdk_window_move(gdk_window, position_->first, position_->second);
    }
}

// A show that waits for its picture counts as shown already.
bool MainWindow::is_visible() const {
    return showing_ || gtk_widget_get_visible(window_.get()) != FALSE;
}

std::vector<Monitor> MainWindow::available_monitors() const {
    GdkDisplay* display = gtk_widget_get_display(window_.get());
    std::vector<Monitor> monitors;
    const int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) {
        GdkMonitor* monitor = gdk_display_get_monitor(display, i);
        GdkRectangle area{};
        gdk_monitor_get_geometry(monitor, &area);
        const int scale = gdk_monitor_get_scale_factor(monitor);
        const char* model = gdk_monitor_get_model(monitor);  // the output's name on X11
        monitors.push_back({model != nullptr ? model : "monitor " + std::to_string(i + 1),
                            area.x * scale, area.y * scale, area.width * scale, area.height * scale,
                            static_cast<double>(scale)});
    }
    return monitors;
}

int MainWindow::logical(int physical) const {
    return physical / std::max(1, gtk_widget_get_scale_factor(window_.get()));
}

void MainWindow::set_size(int width, int height) {
    GtkWindow* window = GTK_WINDOW(window_.get());
    const int w = std::max(1, logical(width));
    const int h = std::max(1, logical(height));
    // The configured size is only the first one now.
    gtk_widget_set_size_request(window_.get(), -1, -1);
    gtk_window_set_default_size(window, w, h);
    if (fixed_size_) {
        // A window GTK calls not resizable takes the page's natural size, whatever
        // we ask; size hints keep it fixed for the user at our size instead.
        gtk_window_set_resizable(window, TRUE);
        geometry_.min_width = geometry_.max_width = w;
        geometry_.min_height = geometry_.max_height = h;
        hints_ = static_cast<GdkWindowHints>(hints_ | GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE);
        apply_geometry_hints();
    }
    gtk_window_resize(window, w, h);
}

void MainWindow::set_position(int x, int y) {
    position_ = {logical(x), logical(y)};
    // A position of the user's own: the window manager neither places the
    // window anew nor pulls it wholly onto the screen when it is mapped.
    if ((hints_ & GDK_HINT_USER_POS) == 0) {
        hints_ = static_cast<GdkWindowHints>(hints_ | GDK_HINT_USER_POS);
        apply_geometry_hints();
    }
    gtk_window_move(GTK_WINDOW(window_.get()), position_->first, position_->second);
    // GTK keeps the move of a hidden window for its next map, and leaves it
    // out should it believe the window there already; a hide moves the
    // withdrawn window behind its back, so the move goes to the window itself.
    if (GdkWindow* gdk_window = gtk_widget_get_window(window_.get());
        gdk_window != nullptr && !gtk_widget_get_visible(window_.get())) {
        gdk_window_move(gdk_window, position_->first, position_->second);
    }
}

void MainWindow::apply_geometry_hints() {
    gtk_window_set_geometry_hints(GTK_WINDOW(window_.get()), nullptr, &geometry_, hints_);
}

void MainWindow::emit(const std::string& event, const std::string& payload_json) {
    if (!shows_our_page()) {
        return;
    }
    // JSON text is a JavaScript expression as it stands.
    const std::string script =
        "window.__olixDispatch && window.__olixDispatch({\"event\":" + to_json_text(event) +
        ",\"payload\":" + payload_json + "});";
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
}

void MainWindow::emit_to(const std::string& page, const std::string& event,
                         const std::string& payload_json) {
    if (page.empty() || page == std::to_string(page_)) {
        emit(event, payload_json);
    }
}

bool MainWindow::shows_our_page() const {
    return is_page_uri(webkit_web_view_get_uri(view_));
}

gboolean MainWindow::on_message(WebKitUserContentManager*, JSCValue* message,
                                WebKitScriptMessageReply* reply, gpointer self_data) {
    auto& self = *static_cast<MainWindow*>(self_data);
    auto call = read_call(message);
    if (!call) {
        webkit_script_message_reply_return_error_message(reply, call.error().message().c_str());
        return TRUE;
    }
    if (!self.shows_our_page()) {
        const std::string refusal = "command " + call->command + " refused: not our page";
        webkit_script_message_reply_return_error_message(reply, refusal.c_str());
        return TRUE;
    }
    if (call->refusal) {
        reply_responder(reply, message).reject(*call->refusal);
        return TRUE;
    }
    self.app_.handle(Invoke{std::move(call->command), std::move(call->args), call->raw_body, "main",
                            reply_responder(reply, message), true, std::to_string(self.page_)});
    return TRUE;
}

void MainWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self_data) {
    if (event == WEBKIT_LOAD_COMMITTED) {
        ++static_cast<MainWindow*>(self_data)->page_;
    }
}

gboolean MainWindow::on_focus(GtkWidget*, GdkEventFocus* event, gpointer self_data) {
    auto& self = *static_cast<MainWindow*>(self_data);
    self.emit(event->in ? window_focus_event : window_blur_event, "null");
    return FALSE;
}

// A key grab, our own shortcut's among them, takes the keyboard for as long
// as the key is down, and GDK counts that as the window losing the focus: the
// strip would hide on the very press that is to hide or show it. The focus
// comes back with the grab's end, so the moment in between is not a loss; the
// page still hears of it, since a release it waits for may have gone to the grab.
GdkFilterReturn MainWindow::on_x_event(GdkXEvent* raw, GdkEvent*, gpointer self_data) {
    auto& self = *static_cast<MainWindow*>(self_data);
    if (!is_grab_focus_out(static_cast<const XEvent*>(raw), self.xi_opcode_)) {
        return GDK_FILTER_CONTINUE;
    }
    self.emit(keyboard_grab_event, "null");
    return GDK_FILTER_REMOVE;
}

gboolean MainWindow::on_delete(GtkWidget* window, GdkEvent*, gpointer) {
    // Closing the strip only puts it away; the program lives on in the tray.
    gtk_widget_hide(window);
    return TRUE;
}

gboolean MainWindow::on_delete_ending(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<MainWindow*>(self)->app_.backend().quit(0);
    return TRUE;
}

}  // namespace olix::shell::gtk
