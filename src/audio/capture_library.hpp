#pragma once
// Access to the audio capture library. Its set-up and stream calls are not
// thread-safe, so every call outside the capture callbacks goes through one
// lock; a reference keeps the library initialised while a stream needs it.

#include <memory>
#include <mutex>

#include <portaudio.h>

#include "audio/input_stream.hpp"
#include "common/error.hpp"

namespace olix::audio {

// The lock around the library's own calls (not taken by the callbacks).
std::mutex& capture_library_mutex();

// The library's error, with its own text.
Error capture_library_error(PaError code);

// The library's name for one of our sample formats.
PaSampleFormat capture_library_format(SampleFormat format);

// One reference to the initialised library; the last one to go terminates it.
class CaptureLibrary {
    struct Key {};

public:
    explicit CaptureLibrary(Key) {}
    // Initialises the library for this reference; takes the lock itself.
    static Result<std::shared_ptr<CaptureLibrary>> acquire();
    ~CaptureLibrary();
    CaptureLibrary(const CaptureLibrary&) = delete;
    CaptureLibrary& operator=(const CaptureLibrary&) = delete;
};

}  // namespace olix::audio
