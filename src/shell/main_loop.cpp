#include "shell/main_loop.hpp"

#include <glib-unix.h>
#include <glib.h>
#include <signal.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "common/log.hpp"

namespace olix::shell {

void post_to_main(std::function<void()> work) {
    auto* job = new std::function<void()>(std::move(work));  // owned by GLib until destroyed
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        job, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

namespace {

struct StopSignal {
    int number;
    const char* name;
};
constexpr std::array<StopSignal, 3> stop_signals{
    {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}}};

}  // namespace

// A session that ends, a Ctrl-C or a closed terminal stops the program the way
// its Quit item does: the loop ends and the shutdown runs in order. The watches
// are in place from the loop's making, before the set-up starts any work, so a
// signal during start-up is not met by the default action.
MainLoop::MainLoop() : loop_(g_main_loop_new(nullptr, FALSE), &g_main_loop_unref) {
    for (std::size_t i = 0; i < stop_signals.size(); ++i) {
        watches_[i] = {this, stop_signals[i].name};
        signal_sources_[i] = g_unix_signal_add_full(
            G_PRIORITY_HIGH, stop_signals[i].number,
            [](gpointer data) -> gboolean {
                const auto& watch = *static_cast<const SignalWatch*>(data);
                log::info(log::target_app, std::string("Stopping on ") + watch.name);
                watch.loop->quit(0);
                return G_SOURCE_CONTINUE;
            },
            &watches_[i], nullptr);
    }
}

MainLoop::~MainLoop() {
    for (const guint source : signal_sources_) {
        g_source_remove(source);
    }
}

int MainLoop::run() {
    if (!quitting_.load()) {
        g_main_loop_run(loop_.get());
    }
    return exit_code_.load();
}

void MainLoop::quit(int code) {
    exit_code_.store(code);
    quitting_.store(true);
    // Through the loop itself, so that a quit from another thread is seen by run().
    post_to_main([loop = loop_] { g_main_loop_quit(loop.get()); });
}

}  // namespace olix::shell
