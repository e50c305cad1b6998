#pragma once
// The state that the shell manages for the capture commands.

#include <optional>
#include <string>

#include "common/poison_mutex.hpp"
#include "speech/capture.hpp"

namespace olix {

struct Recording {
    std::optional<speech::RecordingHandle> handle;
    std::string model;
};

// The running recording, if any, and the model it was started for.
struct Recorder : PoisonMutex<Recording> {};

// The running continuous listener, if any.
struct ListenerState : PoisonMutex<std::optional<speech::ListenerHandle>> {};

}  // namespace olix
