#pragma once
// The GLib main loop on the main thread, which both shells run.

#include <array>
#include <atomic>
#include <functional>
#include <memory>

typedef struct _GMainLoop GMainLoop;

namespace olix::shell {

// Queues work for the main loop; safe from any thread.
void post_to_main(std::function<void()> work);

// The loop that a back end runs until it is told to quit with an exit code.
class MainLoop {
public:
    MainLoop();
    ~MainLoop();
    MainLoop(const MainLoop&) = delete;
    MainLoop& operator=(const MainLoop&) = delete;

    // Runs until quit(); returns the code given to it.
    int run();
    // Any thread; a quit that comes before run() is not lost.
    void quit(int code);

private:
    struct SignalWatch {
        MainLoop* loop;
        const char* name;
    };

    std::shared_ptr<GMainLoop> loop_;
    std::array<SignalWatch, 3> watches_{};
    std::array<unsigned, 3> signal_sources_{};
    std::atomic<bool> quitting_{false};
    std::atomic<int> exit_code_{0};
};

}  // namespace olix::shell
