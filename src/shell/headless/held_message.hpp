#pragma once
// A server message kept past its handler. Our reference keeps the object
// alive, and our "finished" handler stays connected exactly as long as we
// hold it, so that nothing of ours runs for a message we have let go.

#include <libsoup/soup.h>

#include <utility>

namespace olix::shell::headless {

class HeldMessage {
public:
    using OnFinished = void (*)(SoupServerMessage* msg, gpointer data);

    HeldMessage(SoupServerMessage* msg, OnFinished on_finished, gpointer data)
        : msg_(static_cast<SoupServerMessage*>(g_object_ref(msg))),
          handler_(g_signal_connect(msg, "finished", G_CALLBACK(on_finished), data)) {}
    HeldMessage(HeldMessage&& other) noexcept
        : msg_(std::exchange(other.msg_, nullptr)), handler_(std::exchange(other.handler_, 0)) {}
    HeldMessage& operator=(HeldMessage&& other) noexcept {
        if (this != &other) {
            release();
            msg_ = std::exchange(other.msg_, nullptr);
            handler_ = std::exchange(other.handler_, 0);
        }
        return *this;
    }
    HeldMessage(const HeldMessage&) = delete;
    HeldMessage& operator=(const HeldMessage&) = delete;
    ~HeldMessage() { release(); }

    SoupServerMessage* get() const { return msg_; }

private:
    void release() {
        if (msg_ != nullptr) {
            g_signal_handler_disconnect(msg_, handler_);
            g_object_unref(std::exchange(msg_, nullptr));
        }
    }

    SoupServerMessage* msg_;
    gulong handler_;
};

}  // namespace olix::shell::headless
