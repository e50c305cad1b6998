#include "shell/main_loop.hpp"

#include <glib.h>

#include <memory>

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

MainLoop::MainLoop() : loop_(g_main_loop_new(nullptr, FALSE), &g_main_loop_unref) {}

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
