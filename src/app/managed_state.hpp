#pragma once
// The state that the shell manages for the capture commands.

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "common/poison_mutex.hpp"
#include "speech/capture.hpp"

namespace olix {

struct Recording {
    std::optional<speech::RecordingHandle> handle;
    std::string model;
};

// Whether a recording is being started. Its start waits for the microphone
// (the sound system may still be coming up), off the main loop; a stop that
// comes meanwhile waits for the start to end, and so stops what it began.
// The start is claimed on the thread that takes the calls, before its work is
// handed off, so a stop that follows it always finds it.
class RecordingStart {
public:
    // Holds the start until it goes; ending it lets the waiting stops on.
    class Claim {
    public:
        explicit Claim(RecordingStart& start) : start_(&start) {}
        Claim(Claim&& other) noexcept : start_(std::exchange(other.start_, nullptr)) {}
        Claim& operator=(Claim&&) = delete;
        ~Claim() {
            if (start_ != nullptr) {
                start_->end();
            }
        }

    private:
        RecordingStart* start_;
    };

    // Empty when another start is under way.
    std::optional<Claim> begin() {
        std::lock_guard lock(mutex_);
        if (std::exchange(starting_, true)) {
            return std::nullopt;
        }
        return Claim(*this);
    }
    void wait() {
        std::unique_lock lock(mutex_);
        ended_.wait(lock, [this] { return !starting_; });
    }

private:
    void end() {
        {
            std::lock_guard lock(mutex_);
            starting_ = false;
        }
        ended_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable ended_;
    bool starting_ = false;
};

// The running recording, if any, and the model it was started for.
struct Recorder : PoisonMutex<Recording> {
    RecordingStart start;
};

// The running continuous listener, if any.
struct ListenerState : PoisonMutex<std::optional<speech::ListenerHandle>> {};

}  // namespace olix
