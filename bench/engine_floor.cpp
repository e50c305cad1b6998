// What the web engine alone costs: a GTK window holding one web view with a
// one-line page, started with the environment Olix gives the engine. Prints
// the time from the program's start to the page loaded, and after a settle
// the PSS and the distinct pages of this program and the engine's
// processes, as bench_footprint does for Olix: no build of Olix can come in
// under these figures. The start counts from before the program is executed,
// as bench_footprint counts Olix's, so that loading its libraries is in it too.
//
//   scripts/with-display.sh build/bench/bench_engine_floor [settle s]   (default 5)

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "process_memory.hpp"
#include "shell/gtk/gtk.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// The program runs itself again with the time it was started at.
constexpr const char* started_variable = "OLIX_FLOOR_STARTED_NS";

struct Run {
    Clock::time_point start;
    Clock::time_point main = Clock::now();
    guint settle_seconds = 5;
};

gboolean report(gpointer) {
    olix::bench::report_memory("idle after the page loaded", static_cast<int>(::getpid()));
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer run_data) {
    if (event != WEBKIT_LOAD_FINISHED) {
        return;
    }
    auto& run = *static_cast<Run*>(run_data);
    const auto now = Clock::now();
    std::printf("start -> page loaded: %.0f ms (from its main: %.0f ms)\n",
                std::chrono::duration<double, std::milli>(now - run.start).count(),
                std::chrono::duration<double, std::milli>(now - run.main).count());
    g_timeout_add_seconds(run.settle_seconds, report, run_data);
}

}  // namespace

int main(int argc, char** argv) {
    const char* started = std::getenv(started_variable);
    if (started == nullptr) {
        const auto now = Clock::now().time_since_epoch();
        const std::string ns =
            std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
        ::setenv(started_variable, ns.c_str(), 1);
        ::execv("/proc/self/exe", argv);
        std::perror("cannot run the program again");
        return 1;
    }
    Run run;
    run.start = Clock::time_point(std::chrono::duration_cast<Clock::duration>(
        std::chrono::nanoseconds(std::strtoll(started, nullptr, 10))));
    ::unsetenv(started_variable);
    if (argc > 1) {
        run.settle_seconds = static_cast<guint>(std::atoi(argv[1]));
    }
    olix::shell::gtk::prepare_web_engine_environment();
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1920, 300);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &run);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><p>Olix</p><script>1</script>",
                              nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    gtk_widget_destroy(window);
    return 0;
}
