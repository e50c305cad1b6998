#pragma once
// The GLib main loop on the main thread, which both shells run.

#include <functional>

namespace olix::shell {

// Queues work for the main loop; safe from any thread.
void post_to_main(std::function<void()> work);

}  // namespace olix::shell
