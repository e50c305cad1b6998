#include "audio/capture_library.hpp"

namespace olix::audio {

std::mutex& capture_library_mutex() {
    static std::mutex mutex;
    return mutex;
}

Error capture_library_error(PaError code) {
    return Error(Pa_GetErrorText(code));
}

PaSampleFormat capture_library_format(SampleFormat format) {
    switch (format) {
        case SampleFormat::I8:
            return paInt8;
        case SampleFormat::I16:
            return paInt16;
        case SampleFormat::I32:
            return paInt32;
        case SampleFormat::U8:
            return paUInt8;
        case SampleFormat::F32:
            return paFloat32;
        case SampleFormat::I24:
            return paInt24;
    }
    return paFloat32;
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
