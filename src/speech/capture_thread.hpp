#pragma once
// A worker thread whose result, or the exception that ended it, is collected
// by joining it. Releasing the handle without joining lets the thread go on.

#include <exception>
#include <expected>
#include <future>
#include <system_error>
#include <thread>
#include <utility>

#include "common/error.hpp"

namespace olix::speech {

template <class T>
class JoinHandle {
public:
    JoinHandle(JoinHandle&&) noexcept = default;
    JoinHandle& operator=(JoinHandle&& other) noexcept {
        detach();
        thread_ = std::move(other.thread_);
        result_ = std::move(other.result_);
        return *this;
    }
    JoinHandle(const JoinHandle&) = delete;
    JoinHandle& operator=(const JoinHandle&) = delete;
    ~JoinHandle() { detach(); }

    // Starts body on a new unnamed thread. When the system cannot start one,
    // the body (and everything it owns) is released and the error returned.
    template <class Body>
    static Result<JoinHandle> spawn(Body body) {
        std::promise<T> promise;
        std::future<T> result = promise.get_future();
        try {
            std::thread thread([body = std::move(body), promise = std::move(promise)]() mutable {
                try {
                    if constexpr (std::is_void_v<T>) {
                        body();
                        promise.set_value();
                    } else {
                        promise.set_value(body());
                    }
                } catch (...) {
                    promise.set_exception(std::current_exception());
                }
            });
            return JoinHandle(std::move(thread), std::move(result));
        } catch (const std::system_error& error) {
            return fail(error.what());
        }
    }

    // Waits for the thread; the exception that ended it is the error side.
    std::expected<T, std::exception_ptr> join() && {
        thread_.join();
        try {
            if constexpr (std::is_void_v<T>) {
                result_.get();
                return {};
            } else {
                return result_.get();
            }
        } catch (...) {
            return std::unexpected(std::current_exception());
        }
    }

private:
    JoinHandle(std::thread thread, std::future<T> result)
        : thread_(std::move(thread)), result_(std::move(result)) {}

    void detach() {
        if (thread_.joinable()) {
            thread_.detach();
        }
    }

    std::thread thread_;
    std::future<T> result_;
};

}  // namespace olix::speech
