#pragma once
// Access to the audio capture library. Its set-up and stream calls are not
// thread-safe, so every call outside the capture callbacks goes through one
// lock. The library is initialised once per process and kept: its start-up
// walks every sound device, far too slow to pay at each capture.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include <portaudio.h>

#include "common/error.hpp"
#include "speech/input_stream.hpp"

namespace olix::speech {

// The lock around the library's own calls (not taken by the callbacks).
std::mutex& capture_library_mutex();

// The library's error, with its own text.
Error capture_library_error(PaError code);

// The library's name for one of our sample formats.
PaSampleFormat capture_library_format(SampleFormat format);

// What the last capture chose for a device, so the next one need not ask
// the device again (each question opens it).
struct ChosenInput {
    PaDeviceIndex device = paNoDevice;
    std::uint16_t channels = 1;
    std::uint32_t sample_rate = 0;
    SampleFormat format = SampleFormat::F32;
};

// One reference to the initialised library; the last one to go terminates it.
class CaptureLibrary {
    struct Key {};

public:
    explicit CaptureLibrary(Key) {}

    // Valid for the device list of this initialisation; read and written
    // with the lock held.
    std::optional<ChosenInput> chosen_input;

    // The process-wide reference, initialising the library on the first call
    // (a failed start-up is tried again by the next). Released at exit, or
    // later by the last stream that still holds it. Takes the lock itself.
    static Result<std::shared_ptr<CaptureLibrary>> acquire();
    ~CaptureLibrary();
    CaptureLibrary(const CaptureLibrary&) = delete;
    CaptureLibrary& operator=(const CaptureLibrary&) = delete;
};

}  // namespace olix::speech
