#pragma once
// An unbounded multi-producer, single-consumer channel. The receiver sees the
// channel as disconnected once every sender is gone and the queue is empty;
// a send fails once the receiver is gone.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <utility>

#include "common/error.hpp"

namespace olix {

enum class RecvError { Empty, Timeout, Disconnected };

inline constexpr const char* closed_channel_text = "sending on a closed channel";

namespace detail {
template <class T>
struct ChannelShared {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<T> queue;
    int senders = 1;
    bool receiver_alive = true;
};
}  // namespace detail

template <class T>
class Sender {
public:
    explicit Sender(std::shared_ptr<detail::ChannelShared<T>> shared)
        : shared_(std::move(shared)) {}
    Sender(const Sender& other) : shared_(other.shared_) {
        std::lock_guard lock(shared_->mutex);
        ++shared_->senders;
    }
    Sender(Sender&&) noexcept = default;
    Sender& operator=(const Sender&) = delete;
    Sender& operator=(Sender&&) = delete;
    ~Sender() {
        if (!shared_) {
            return;
        }
        std::lock_guard lock(shared_->mutex);
        if (--shared_->senders == 0) {
            shared_->ready.notify_all();
        }
    }

    Result<> send(T value) const {
        std::lock_guard lock(shared_->mutex);
        if (!shared_->receiver_alive) {
            return fail(closed_channel_text);
        }
        shared_->queue.push_back(std::move(value));
        shared_->ready.notify_one();
        return {};
    }

private:
    std::shared_ptr<detail::ChannelShared<T>> shared_;
};

template <class T>
class Receiver {
public:
    explicit Receiver(std::shared_ptr<detail::ChannelShared<T>> shared)
        : shared_(std::move(shared)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&&) noexcept = default;
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() {
        if (shared_) {
            std::lock_guard lock(shared_->mutex);
            shared_->receiver_alive = false;
            shared_->queue.clear();
        }
    }

    std::expected<T, RecvError> try_recv() {
        std::lock_guard lock(shared_->mutex);
        return take(RecvError::Empty);
    }

    std::expected<T, RecvError> recv_timeout(std::chrono::steady_clock::duration timeout) {
        std::unique_lock lock(shared_->mutex);
        shared_->ready.wait_for(lock, timeout,
                                [&] { return !shared_->queue.empty() || shared_->senders == 0; });
        return take(RecvError::Timeout);
    }

    std::expected<T, RecvError> recv() {
        std::unique_lock lock(shared_->mutex);
        shared_->ready.wait(lock, [&] { return !shared_->queue.empty() || shared_->senders == 0; });
        return take(RecvError::Disconnected);
    }

private:
    // Called with the mutex held.
    std::expected<T, RecvError> take(RecvError when_empty) {
        if (!shared_->queue.empty()) {
            T value = std::move(shared_->queue.front());
            shared_->queue.pop_front();
            return value;
        }
        if (shared_->senders == 0) {
            return std::unexpected(RecvError::Disconnected);
        }
        return std::unexpected(when_empty);
    }

    std::shared_ptr<detail::ChannelShared<T>> shared_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
    auto shared = std::make_shared<detail::ChannelShared<T>>();
    return {Sender<T>(shared), Receiver<T>(shared)};
}

}  // namespace olix
