#pragma once
// Waiting for something another thread or program does: asked again every
// 20 ms; the limit is only there so that a fault fails instead of hanging.

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

namespace olix::testing_support {

// The first value `ready` answers, or nothing when it still answers none after `limit`.
template <typename T>
std::optional<T> wait_for(const std::function<std::optional<T>()>& ready,
                          std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (auto value = ready()) {
            return value;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Whether `holds` came to hold within `limit`.
inline bool wait_until(const std::function<bool()>& holds,
                       std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!holds()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace olix::testing_support
