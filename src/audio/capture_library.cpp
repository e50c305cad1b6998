#include "audio/capture_library.hpp"

namespace olix::audio {

std::mutex& capture_library_mutex() {
    static std::mutex mutex;
    return mutex;
}

Error capture_library_error(PaError code) {
    return Error(Pa_GetErrorText(code));
}

Result<std::shared_ptr<CaptureLibrary>> CaptureLibrary::acquire() {
    std::lock_guard lock(capture_library_mutex());
    // The library counts its initialisations; each reference pairs one.
    if (PaError code = Pa_Initialize(); code != paNoError) {
        return std::unexpected(capture_library_error(code));
    }
    return std::make_shared<CaptureLibrary>(Key{});
}

CaptureLibrary::~CaptureLibrary() {
    std::lock_guard lock(capture_library_mutex());
    Pa_Terminate();
}

}  // namespace olix::audio
