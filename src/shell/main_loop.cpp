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

}  // namespace olix::shell
