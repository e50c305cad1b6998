#include "speech/input_stream.hpp"

#include <algorithm>
#include <string>

#include "common/answer_texts.hpp"
#include "common/log.hpp"
#include "common/try.hpp"
#include "speech/capture_library.hpp"

namespace olix::speech {

std::string_view sample_format_name(SampleFormat format) {
    switch (format) {
        case SampleFormat::I8:
            return "I8";
        case SampleFormat::I16:
            return "I16";
        case SampleFormat::I32:
            return "I32";
        case SampleFormat::U8:
            return "U8";
        case SampleFormat::F32:
            return "F32";
        case SampleFormat::I24:
            return "I24";
    }
    return "unknown";
}

void on_stream_error(Error error) {
    log::error(log::target_speech, std::string(answer_texts::stream_error) + error.message());
}

struct InputStream::Native {
    std::shared_ptr<CaptureLibrary> library;
    std::unique_ptr<InputCallbackState> state;
    StreamCounters counters;
    PaStream* stream = nullptr;

    Native() = default;
    Native(const Native&) = delete;
    Native& operator=(const Native&) = delete;
    // The stream goes first, so no callback runs once the state is freed.
    ~Native() {
        if (stream != nullptr) {
            std::lock_guard lock(capture_library_mutex());
            Pa_CloseStream(stream);
        }
    }
};

InputStream::InputStream() = default;
InputStream::InputStream(std::unique_ptr<Native> native) : native_(std::move(native)) {}
InputStream::InputStream(InputStream&&) noexcept = default;
InputStream& InputStream::operator=(InputStream&&) noexcept = default;
InputStream::~InputStream() = default;

Result<> InputStream::start() {
    if (!native_) {
        return fail("no input stream");
    }
    std::lock_guard lock(capture_library_mutex());
    if (PaError code = Pa_StartStream(native_->stream); code != paNoError) {
        return std::unexpected(capture_library_error(code));
    }
    return {};
}

const StreamCounters* InputStream::counters() const {
    return native_ ? &native_->counters : nullptr;
}

namespace {

template <class T>
int data_callback(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                  PaStreamCallbackFlags flags, void* user) {
    auto& native = *static_cast<InputStream::Native*>(user);
    on_input_buffer<T>(native.counters, *native.state, static_cast<const T*>(input), frames,
                       (flags & (paInputOverflow | paInputUnderflow)) != 0);
    return paContinue;
}

// Called by the library when its capture thread stops calling back.
void stream_finished(void* user) {
    static_cast<InputStream::Native*>(user)->counters.ended.store(true, std::memory_order_relaxed);
}

template <class T>
Result<InputStream> build_for(const StreamConfig& config, SampleFormat format,
                              InputCallbackState state) {
    OLIX_TRY_AS(std::shared_ptr<CaptureLibrary> library, CaptureLibrary::acquire());
    auto native = std::make_unique<InputStream::Native>();
    native->library = std::move(library);
    native->state = std::make_unique<InputCallbackState>(std::move(state));

    std::lock_guard lock(capture_library_mutex());
    const PaDeviceInfo* info = Pa_GetDeviceInfo(config.device);
    if (info == nullptr) {
        return std::unexpected(capture_library_error(paInvalidDevice));
    }
    PaStreamParameters input{};
    input.device = config.device;
    input.channelCount = config.channels;
    input.sampleFormat = capture_library_format(format);
    input.suggestedLatency = info->defaultHighInputLatency;
    input.hostApiSpecificStreamInfo = nullptr;
    PaError code =
        Pa_OpenStream(&native->stream, &input, nullptr, config.sample_rate,
                      paFramesPerBufferUnspecified, paNoFlag, &data_callback<T>, native.get());
    if (code != paNoError) {
        native->stream = nullptr;
        return std::unexpected(capture_library_error(code));
    }
    if (code = Pa_SetStreamFinishedCallback(native->stream, &stream_finished); code != paNoError) {
        return std::unexpected(capture_library_error(code));
    }
    return InputStream(std::move(native));
}

}  // namespace

Result<InputStream> build_input_stream_for(const StreamConfig& config, SampleFormat format,
                                           InputCallbackState state) {
    switch (format) {
        case SampleFormat::I8:
            return build_for<std::int8_t>(config, format, std::move(state));
        case SampleFormat::I16:
            return build_for<std::int16_t>(config, format, std::move(state));
        case SampleFormat::I32:
            return build_for<std::int32_t>(config, format, std::move(state));
        case SampleFormat::U8:
            return build_for<std::uint8_t>(config, format, std::move(state));
        case SampleFormat::F32:
            return build_for<float>(config, format, std::move(state));
        case SampleFormat::I24:
            break;
    }
    return fail("Unsupported sample format");
}

}  // namespace olix::speech
