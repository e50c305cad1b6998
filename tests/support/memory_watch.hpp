#pragma once
// Another process's resident memory, read from /proc every few milliseconds
// by a thread of the test's: its peak, and a kill past a bound, so that a
// program that swells cannot take the machine down with it.

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>

namespace olix::testing_support {

// A field of /proc/PID/status in bytes ("VmRSS", "VmHWM"); 0 when it cannot be read.
inline std::uint64_t status_bytes(unsigned long pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with(field + ":")) {
            return std::stoull(line.substr(field.size() + 1)) * 1024;
        }
    }
    return 0;
}

class MemoryWatch {
public:
    MemoryWatch(unsigned long pid, std::uint64_t kill_past)
        : pid_(pid), start_(status_bytes(pid, "VmRSS")), kill_past_(kill_past) {
        thread_ = std::thread([this] { run(); });
    }
    ~MemoryWatch() {
        stop_ = true;
        thread_.join();
    }
    MemoryWatch(const MemoryWatch&) = delete;
    MemoryWatch& operator=(const MemoryWatch&) = delete;

    std::uint64_t start() const { return start_; }
    // The highest resident size seen since the start.
    std::uint64_t peak() const { return peak_; }
    std::uint64_t growth() const { return peak_ > start_ ? peak_ - start_ : 0; }
    bool killed() const { return killed_; }

private:
    void run() {
        while (!stop_) {
            const std::uint64_t now = status_bytes(pid_, "VmRSS");
            peak_ = std::max<std::uint64_t>(peak_, now);
            if (now > kill_past_ && !killed_) {
                killed_ = true;
                ::kill(static_cast<pid_t>(pid_), SIGKILL);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    unsigned long pid_;
    std::uint64_t start_;
    std::uint64_t kill_past_;
    std::atomic<std::uint64_t> peak_{0};
    std::atomic<bool> killed_{false};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace olix::testing_support
