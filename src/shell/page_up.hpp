#pragma once
// Set once the page watches the clipboard: from then on a copy is stored, and
// work that only has to be done before first use (preparing dictation) starts
// without holding up the program's start.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace olix::shell {

class PageUp {
public:
    // Any thread; a second call changes nothing.
    void mark() {
        {
            const std::lock_guard lock(mutex_);
            up_ = true;
        }
        changed_.notify_all();
    }

    // Waits until marked or until `at_most` has passed; true when marked.
    bool wait(std::chrono::milliseconds at_most) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, at_most, [this] { return up_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool up_ = false;
};

}  // namespace olix::shell
