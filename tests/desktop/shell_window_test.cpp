// The window's placement, the tray icon and its menu, and the system facts of
// the page, on the desktop shell under a real X server.

// GtkStatusIcon's own calls are deprecated; the shell uses it all the same.
#define GDK_DISABLE_DEPRECATION_WARNINGS

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/utsname.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/app.hpp"
#include "shell/context.hpp"
#include "shell/gtk/gtk.hpp"
#include "shell/gtk/status_icon.hpp"
#include "shell/path_plugin.hpp"
#include "shell/tray_plugin.hpp"
#include "shell/window_plugin.hpp"
#include "test_support.hpp"
#include "tray_display.hpp"
#include "x11_probe.hpp"  // Xlib after gtest: its macros clash with gtest

namespace {

using nlohmann::json;
namespace shell = olix::shell;
using olix::desktop_test::TrayDisplay;
using olix::desktop_test::X11Probe;

constexpr guint run_timeout_seconds = 40;

class PageAssets final : public shell::AssetSource {
public:
    std::optional<std::string> get(std::string_view path) const override {
        if (path == "/index.html") {
            return "<!doctype html><html><head><meta charset=\"utf-8\"><title>t</title>"
                   "<script type=\"module\" src=\"/os.js\"></script></head><body></body></html>";
        }
        if (path == "/os.js") {
            // Shell events come back as calls, so the test sees what reached the page.
            return "const olix = window.webkit.messageHandlers.olix;\n"
                   "window.__olixDispatch = (m) => olix.postMessage({cmd: 'event', args: m});\n"
                   "olix.postMessage({cmd: 'os', args: {facts: window.__olixOs ?? null}});\n";
        }
        return std::nullopt;
    }
};

// Runs `fn` on the main loop once `ready` holds, or after the last try.
void poll_then(std::function<bool()> ready, std::function<void()> then, int tries = 200) {
    if (ready() || tries <= 1) {
        return then();
    }
    auto* next = new std::function<void()>(  // owned by the timer
        [ready = std::move(ready), then = std::move(then), tries]() mutable {
            poll_then(std::move(ready), std::move(then), tries - 1);
        });
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 50,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        next, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

json call(shell::App& app, const std::string& command, json args = json::object()) {
    json envelope;
    app.handle(shell::Invoke{command, std::move(args), false, "main",
                             shell::Responder([&envelope](shell::Answer answer) {
                                 envelope = json::parse(answer.envelope());
                             })});
    return envelope;
}

// {x, y, width, height} of a window on the screen, as another client sees it.
json geometry(Window window) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        return nullptr;
    }
    Window root = None;
    Window child = None;
    int x = 0, y = 0, screen_x = 0, screen_y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    json seen = nullptr;
    if (XGetGeometry(display, window, &root, &x, &y, &width, &height, &border, &depth) &&
        XTranslateCoordinates(display, window, root, 0, 0, &screen_x, &screen_y, &child)) {
        seen = {{"x", screen_x}, {"y", screen_y}, {"width", width}, {"height", height}};
    }
    XCloseDisplay(display);
    return seen;
}

struct AppRun {
    std::unique_ptr<shell::App> app;
    json calls = json::array();  // what the page sent: {"cmd", "args"}

    bool has(const std::string& cmd, std::size_t count = 1) const {
        std::size_t found = 0;
        for (const json& c : calls) {
            found += c["cmd"] == cmd ? 1 : 0;
        }
        return found >= count;
    }
};

// Builds the application on the desktop shell; `steps` runs on the main loop once
// it is up and quits it when done. A timeout ends a run that never finishes.
olix::Result<int> run_app(AppRun& run, std::function<void(shell::App&)> steps) {
    run.app = shell::Builder()
                  .plugin(std::make_unique<shell::WindowPlugin>())
                  .plugin(std::make_unique<shell::PathPlugin>())
                  .plugin(std::make_unique<shell::TrayPlugin>())
                  .plugin(std::make_unique<shell::MenuPlugin>())
                  .invoke_handler([&run](shell::App&, shell::Invoke& c) {
                      if (c.command != "os" && c.command != "event") {
                          return false;
                      }
                      run.calls.push_back({{"cmd", c.command}, {"args", c.args}});
                      c.responder.resolve(nullptr);
                      return true;
                  })
                  .setup([&steps](shell::App& app) -> olix::Result<> {
                      steps(app);
                      return {};
                  })
                  .build(shell::build_app_context(std::make_shared<PageAssets>()),
                         shell::gtk::make_backend());
    const guint timer = g_timeout_add_seconds(
        run_timeout_seconds,
        [](gpointer app) -> gboolean {
            static_cast<shell::App*>(app)->backend().quit(1);
            return G_SOURCE_REMOVE;
        },
        run.app.get());
    auto code = run.app->run();
    g_source_remove(timer);  // a fired timer has quit with 1, which fails the test
    return code;
}

void press(GtkStatusIcon* icon, GdkEventType type, guint button) {
    GdkEvent* event = gdk_event_new(type);
    event->button.button = button;
    gboolean handled = FALSE;
    g_signal_emit_by_name(icon,
                          type == GDK_BUTTON_PRESS ? "button-press-event" : "button-release-event",
                          event, &handled);
    gdk_event_free(event);
}

json event_payloads(const AppRun& run, const std::string& name) {
    json found = json::array();
    for (const json& c : run.calls) {
        if (c["cmd"] == "event" && c["args"].value("event", "") == name) {
            found.push_back(c["args"]["payload"]);
        }
    }
    return found;
}

class desktop_shell : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "no X display (DISPLAY is not set)";
        }
    }
    olix::testing_support::TempHome home_;
};

TEST_F(desktop_shell, PlacesTheWindowDrivesTheTrayAndGivesThePageTheSystemFacts) {
    X11Probe x;
    ASSERT_TRUE(x.connected());
    AppRun run;
    json r = json::object();
    std::optional<Window> window;
    const json hidden_place = {{"x", 100}, {"y", 900}, {"width", 640}, {"height", 120}};
    const json shown_place = {{"x", 300}, {"y", 200}, {"width", 500}, {"height", 100}};
    const auto placed = [&](const json& want) {
        return (window = x.find("Olix")) && x.viewable(*window) && geometry(*window) == want;
    };

    const auto code = run_app(run, [&](shell::App& app) {
        poll_then(
            [&] { return run.has("os"); },
            [&] {
                r["monitors"] = call(app, "plugin:window|available_monitors");
                // Placed while hidden: it shows where it was put.
                call(app, "plugin:window|set_size", {{"width", 640}, {"height", 120}});
                call(app, "plugin:window|set_position", {{"x", 100}, {"y", 900}});
                call(app, "plugin:window|show");
                poll_then(
                    [&] { return placed(hidden_place); },
                    [&] {
                        r["after_show"] = window ? geometry(*window) : json(nullptr);
                        call(app, "plugin:window|set_position", {{"x", 300}, {"y", 200}});
                        call(app, "plugin:window|set_size", {{"width", 500}, {"height", 100}});
                        poll_then(
                            [&] { return placed(shown_place); },
                            [&] {
                                r["moved"] = window ? geometry(*window) : json(nullptr);
                                r["menu"] = call(app, "plugin:menu|new",
                                                 {{"items",
                                                   {{{"id", "show"}, {"text", "Show"}},
                                                    {{"id", "quit"}, {"text", "Quit"}}}},
                                                  {"handler", {{"__channel", 5}}}});
                                r["tray"] = call(
                                    app, "plugin:tray|new",
                                    {{"id", "main"}, {"menu", 1}, {"handler", {{"__channel", 6}}}});
                                r["bad_icon"] = call(app, "plugin:tray|set_icon",
                                                     {{"id", "main"}, {"icon", "/nowhere.png"}});
                                auto* tray =
                                    dynamic_cast<shell::gtk::StatusIcons*>(app.backend().tray());
                                GtkMenu* menu = tray ? tray->menu(1) : nullptr;
                                GtkStatusIcon* icon = tray ? tray->status_icon("main") : nullptr;
                                if (menu == nullptr || icon == nullptr) {
                                    return app.backend().quit(2);
                                }
                                const auto tooltip = [&] {
                                    gchar* text = gtk_status_icon_get_tooltip_text(icon);
                                    const json shown = text ? json(text) : json(nullptr);
                                    g_free(text);
                                    return shown;
                                };
                                call(app, "plugin:tray|set_tooltip",
                                     {{"id", "main"}, {"tooltip", "Copies are not saved"}});
                                r["tooltip"] = tooltip();
                                call(app, "plugin:tray|set_tooltip",
                                     {{"id", "main"}, {"tooltip", nullptr}});
                                r["no_tooltip"] = tooltip();
                                GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
                                gtk_menu_item_activate(GTK_MENU_ITEM(g_list_nth_data(items, 1)));
                                g_list_free(items);
                                press(icon, GDK_BUTTON_PRESS, 2);
                                press(icon, GDK_BUTTON_RELEASE, 2);
                                poll_then([&] { return run.has("event", 3); },
                                          [&] { app.backend().quit(0); });
                            });
                    });
            });
    });
    ASSERT_TRUE(code) << code.error().message();
    EXPECT_EQ(*code, 0) << r.dump();

    utsname name{};
    ASSERT_EQ(::uname(&name), 0);
    ASSERT_TRUE(run.has("os"));
    EXPECT_EQ(run.calls[0]["args"]["facts"],
              json({{"type", "linux"}, {"arch", name.machine}, {"version", name.release}}))
        << "set before the page's module ran";

    ASSERT_EQ(r["monitors"]["ok"].size(), 1u) << r["monitors"];
    const json& monitor = r["monitors"]["ok"][0];
    EXPECT_EQ(monitor["size"], json({{"width", 1920}, {"height", 1080}}));
    EXPECT_EQ(monitor["position"], json({{"x", 0}, {"y", 0}}));
    EXPECT_EQ(monitor["scaleFactor"], 1.0);
    EXPECT_TRUE(monitor["name"].is_string());

    EXPECT_EQ(r["after_show"], hidden_place) << "placed while hidden";
    EXPECT_EQ(r["moved"], shown_place) << "placed while shown";

    EXPECT_EQ(r["menu"], json({{"ok", 1}}));
    EXPECT_EQ(r["tray"], json({{"ok", "main"}}));
    EXPECT_NE(r["bad_icon"].value("err", "").find("/nowhere.png"), std::string::npos)
        << r["bad_icon"];
    EXPECT_EQ(r["tooltip"], "Copies are not saved");
    EXPECT_EQ(r["no_tooltip"], nullptr);
    EXPECT_EQ(event_payloads(run, "__channel:5"), json::array({{{"id", "quit"}}}));
    EXPECT_EQ(event_payloads(run, "__channel:6"), json::array({shell::tray_click("Middle", "Down"),
                                                               shell::tray_click("Middle", "Up")}));
}

// ---- a system tray ---------------------------------------------------------

bool tray_host_present(Display* display) {
    const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(display));
    return XGetSelectionOwner(display, XInternAtom(display, name.c_str(), False)) != None;
}

// GTK opens one display per process, so the icon is made in a child process on
// fluxbox's display; under any other display (no tray there) it is made too.
TEST(desktop_tray, StatusIconEmbedsInTheSystemTray) {
    olix::testing_support::TempHome home;
    const char* own_display = std::getenv("OLIX_TEST_TRAY_DISPLAY");
    if (own_display == nullptr) {
        START_TRAY_DESKTOP(started);
        const TrayDisplay& tray_display = *started;
        gchar** env = g_environ_setenv(g_get_environ(), "OLIX_TEST_TRAY_DISPLAY",
                                       tray_display.display().c_str(), TRUE);
        env = g_environ_setenv(env, "DISPLAY", tray_display.display().c_str(), TRUE);
        const std::string self = "/proc/self/exe";  // still runs if a rebuild replaced the file
        const char* argv[] = {self.c_str(), "--gtest_filter=desktop_tray.*", nullptr};
        gchar* out = nullptr;
        int status = -1;
        GError* error = nullptr;
        const bool ran =
            g_spawn_sync(nullptr, const_cast<char**>(argv), env, G_SPAWN_STDERR_TO_DEV_NULL,
                         nullptr, nullptr, &out, nullptr, &status, &error);
        g_strfreev(env);
        const std::string output = out ? out : "";
        g_free(out);
        ASSERT_TRUE(ran) << (error ? error->message : "");
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
        EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
        return;
    }

    // The child, on fluxbox's display.
    Display* probe = XOpenDisplay(nullptr);
    ASSERT_NE(probe, nullptr);
    const bool host = tray_host_present(probe);
    XCloseDisplay(probe);
    AppRun run;
    json answer;
    bool embedded = false;
    const auto code = run_app(run, [&](shell::App& app) {
        answer = call(app, "plugin:tray|new", {{"id", "main"}, {"handler", {{"__channel", 1}}}});
        auto* tray = dynamic_cast<shell::gtk::StatusIcons*>(app.backend().tray());
        GtkStatusIcon* icon = tray ? tray->status_icon("main") : nullptr;
        poll_then([&, icon] { return icon && (embedded = gtk_status_icon_is_embedded(icon)); },
                  [&] { app.backend().quit(0); });
    });
    ASSERT_TRUE(code) << code.error().message();
    EXPECT_EQ(answer, json({{"ok", "main"}}));
    EXPECT_TRUE(host);
    EXPECT_TRUE(embedded) << "the icon never reached the tray";
}

}  // namespace
