#pragma once
// Pings a window with _NET_WM_PING, which GTK answers on its main loop, from
// a thread and a display connection of its own, every 10 ms: the longest
// answer since a moment is how long the main loop was held meanwhile.

#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace olix::desktop_test {

class WindowPinger {
public:
    using Clock = std::chrono::steady_clock;

    WindowPinger(const std::string& display, Window window) : window_(window) {
        thread_ = std::thread([this, display] { run(display); });
    }
    ~WindowPinger() {
        stop_ = true;
        thread_.join();
    }
    WindowPinger(const WindowPinger&) = delete;
    WindowPinger& operator=(const WindowPinger&) = delete;

    // The longest delay of the pings sent from `from` on, in ms; a ping still
    // unanswered counts with the time it has waited so far.
    double longest_ms_since(Clock::time_point from) {
        const std::lock_guard lock(mutex_);
        double longest = 0;
        for (const auto& [sent, delay] : delays_) {
            if (sent >= from) {
                longest = std::max(longest, delay);
            }
        }
        if (waiting_since_ >= from && waiting_since_ != Clock::time_point{}) {
            longest = std::max(longest, ms(Clock::now() - waiting_since_));
        }
        return longest;
    }
    // Whether any ping was answered at all (the window exists, the server speaks).
    bool answered() {
        const std::lock_guard lock(mutex_);
        return !delays_.empty();
    }

private:
    static double ms(Clock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count();
    }

    void run(const std::string& name) {
        Display* display = XOpenDisplay(name.c_str());
        if (display == nullptr) {
            return;
        }
        const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
        const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
        // The answer goes to the root window.
        XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
        for (long serial = 1; !stop_; ++serial) {
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = window_;
            event.xclient.message_type = protocols;
            event.xclient.format = 32;
            event.xclient.data.l[0] = static_cast<long>(ping);
            event.xclient.data.l[1] = serial;
            event.xclient.data.l[2] = static_cast<long>(window_);
            const auto sent = Clock::now();
            {
                const std::lock_guard lock(mutex_);
                waiting_since_ = sent;
            }
            XSendEvent(display, window_, False, NoEventMask, &event);
            XFlush(display);
            bool answered = false;
            while (!answered && !stop_ && Clock::now() - sent < std::chrono::seconds(60)) {
                while (XPending(display) > 0) {
                    XEvent reply;
                    XNextEvent(display, &reply);
                    answered = answered ||
                               (reply.type == ClientMessage && reply.xclient.data.l[1] == serial);
                }
                if (!answered) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
            {
                const std::lock_guard lock(mutex_);
                waiting_since_ = {};
                if (answered) {
                    delays_.emplace_back(sent, ms(Clock::now() - sent));
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        XCloseDisplay(display);
    }

    Window window_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::pair<Clock::time_point, double>> delays_;
    Clock::time_point waiting_since_{};
    std::thread thread_;
};

}  // namespace olix::desktop_test
