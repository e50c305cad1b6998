#pragma once
// The state that the shell manages for the capture commands.

#include <optional>
#include <string>

#include "audio/capture.hpp"
#include "common/poison_mutex.hpp"

namespace olix {

struct Recording {
    std::optional<audio::RecordingHandle> handle;
    std::string model;
};

// The running recording, if any, and the model it was started for.
struct Recorder : PoisonMutex<Recording> {};

// The running continuous listener, if any.
struct ListenerState : PoisonMutex<std::optional<audio::ListenerHandle>> {};

}  // namespace olix
