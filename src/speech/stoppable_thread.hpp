#pragma once
// A capture thread together with the sender of its stop channel. Releasing it
// unstopped asks the thread to stop and does not wait: the thread ends by
// itself and lets go of the microphone.

#include <memory>
#include <optional>
#include <utility>

#include "common/channel.hpp"
#include "common/error.hpp"
#include "speech/capture_thread.hpp"

namespace olix::speech {

template <class T>
class StoppableThread {
public:
    StoppableThread(Sender<bool> stop_sender, JoinHandle<T> thread)
        : stop_sender_(std::make_unique<Sender<bool>>(std::move(stop_sender))),
          thread_(std::move(thread)) {}
    StoppableThread(StoppableThread&&) noexcept = default;
    StoppableThread& operator=(StoppableThread&& other) noexcept {
        if (this != &other) {
            release();
            stop_sender_ = std::move(other.stop_sender_);
            thread_ = std::move(other.thread_);
        }
        return *this;
    }
    ~StoppableThread() { release(); }

    // Sends the stop and hands over the thread to join. The send fails when
    // the thread has already let go of its stop channel on its way out.
    std::pair<Result<>, JoinHandle<T>> stop() && {
        Result<> sent = stop_sender_->send(true);
        JoinHandle<T> thread = std::move(*thread_);
        thread_.reset();
        return {std::move(sent), std::move(thread)};
    }

private:
    void release() {
        if (stop_sender_ && thread_) {
            // A failed send means the thread has already ended.
            (void)stop_sender_->send(true);
        }
        thread_.reset();  // detaches: the thread ends by itself
        stop_sender_.reset();
    }

    std::unique_ptr<Sender<bool>> stop_sender_;
    std::optional<JoinHandle<T>> thread_;
};

}  // namespace olix::speech
