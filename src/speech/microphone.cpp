#include "speech/microphone.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "common/log.hpp"
#include "common/try.hpp"
#include "speech/capture_library.hpp"

namespace olix::speech {

namespace {

constexpr std::uint32_t preferred_rate = 16000;

// The formats asked for, in the order the device is asked about them. The
// last is one the set-up refuses: a device that takes only that is refused
// with the set-up's own error.
constexpr std::array<SampleFormat, 6> probed_formats = {SampleFormat::F32, SampleFormat::I16,
                                                        SampleFormat::I32, SampleFormat::I8,
                                                        SampleFormat::U8,  SampleFormat::I24};

// The five formats a stream is built for.
constexpr std::array<SampleFormat, 5> accepted_formats = {
    SampleFormat::F32, SampleFormat::I16, SampleFormat::I32, SampleFormat::I8, SampleFormat::U8};

// The device's own channel count: every channel is opened, and the mix keeps
// only those that carry signal (see on_input_data).
std::uint16_t capture_channels(const PaDeviceInfo& info) {
    return static_cast<std::uint16_t>(std::clamp(info.maxInputChannels, 1, 0xffff));
}

bool device_gone(PaError code) {
    return code == paInvalidDevice || code == paDeviceUnavailable;
}

// Asks the library, with its lock held, whether the device takes the format at the rate.
FormatProbe library_probe(PaDeviceIndex device, const PaDeviceInfo& info, std::uint16_t channels) {
    return [device, &info, channels](SampleFormat format, std::uint32_t rate) -> Result<bool> {
        PaStreamParameters input{};
        input.device = device;
        input.channelCount = channels;
        input.sampleFormat = capture_library_format(format);
        input.suggestedLatency = info.defaultHighInputLatency;
        input.hostApiSpecificStreamInfo = nullptr;
        const PaError code = Pa_IsFormatSupported(&input, nullptr, rate);
        if (device_gone(code)) {
            return std::unexpected(capture_library_error(code));
        }
        return code == paFormatIsSupported;
    };
}

// The library's description of the device, marked as read or as failed.
std::string describe_device(PaDeviceIndex device) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
    if (info == nullptr) {
        return std::string("Err(") + Pa_GetErrorText(paInvalidDevice) + ")";
    }
    const PaHostApiInfo* host = Pa_GetHostApiInfo(info->hostApi);
    std::string text = std::string("Ok(\"") + info->name + "\"";
    if (host != nullptr) {
        text += std::string(" on ") + host->name;
    }
    return text + ")";
}

}  // namespace

Result<InputConfig> probe_input_config(std::uint16_t channels, double default_rate,
                                       const FormatProbe& probe) {
    // Each probe opens the device, so the asking stops at the first answer
    // that decides: the first format taken at 16000 Hz stands for the first
    // range that includes that rate.
    auto ranges = [&]() -> Result<std::vector<ConfigRange>> {
        for (SampleFormat format : probed_formats) {
            OLIX_TRY_AS(const bool taken, probe(format, preferred_rate));
            if (taken) {
                return std::vector<ConfigRange>{{channels, preferred_rate, preferred_rate, format}};
            }
        }
        return std::vector<ConfigRange>{};
    }();
    return choose_input_config(std::move(ranges), [&]() -> Result<InputConfig> {
        if (!(default_rate >= 1.0 && default_rate <= 1e7)) {
            return std::unexpected(capture_library_error(paInvalidSampleRate));
        }
        const auto rate = static_cast<std::uint32_t>(std::lround(default_rate));
        for (SampleFormat format : probed_formats) {
            OLIX_TRY_AS(const bool taken, probe(format, rate));
            if (taken) {
                return InputConfig{channels, rate, format};
            }
        }
        return fail("Unsupported sample format");
    });
}

Result<InputConfig> choose_input_config(Result<std::vector<ConfigRange>> ranges,
                                        const std::function<Result<InputConfig>()>& read_default) {
    OLIX_TRY_AS(const std::vector<ConfigRange> choices, std::move(ranges));
    for (const ConfigRange& range : choices) {
        if (range.min_rate <= preferred_rate && range.max_rate >= preferred_rate) {
            return InputConfig{range.channels, preferred_rate, range.format};
        }
    }
    return read_default();
}

std::string capture_log_line(CaptureOwner owner, std::string_view description,
                             const InputConfig& config) {
    std::string line = owner == CaptureOwner::Recorder ? "Audio: " : "Listener: ";
    line += description;
    line +=
        " @ " + std::to_string(config.sample_rate) + "Hz " + std::to_string(config.channels) + "ch";
    if (owner == CaptureOwner::Recorder) {
        line += " ";
        line += sample_format_name(config.format);
    }
    return line;
}

namespace {

// The default input device and its configuration, as chosen before for the
// same device or asked now; called with the lock held.
Result<ChosenInput> find_default_input(CaptureLibrary& library) {
    const PaDeviceIndex device = Pa_GetDefaultInputDevice();
    const PaDeviceInfo* info = device == paNoDevice ? nullptr : Pa_GetDeviceInfo(device);
    if (info == nullptr || info->maxInputChannels < 1) {
        return fail("No input device");
    }
    if (library.chosen_input && library.chosen_input->device == device) {
        return *library.chosen_input;
    }
    const std::uint16_t channels = capture_channels(*info);
    OLIX_TRY_AS(const InputConfig config,
                probe_input_config(channels, info->defaultSampleRate,
                                   library_probe(device, *info, channels)));
    library.chosen_input = ChosenInput{device, config.channels, config.sample_rate, config.format};
    return *library.chosen_input;
}

// A stream that cannot be built or started with the remembered choice makes
// the next capture ask the device again.
template <class T>
Result<T> forgetting_on_failure(CaptureLibrary& library, Result<T> result) {
    if (!result) {
        std::lock_guard lock(capture_library_mutex());
        library.chosen_input.reset();
    }
    return result;
}

}  // namespace

void warm_up_microphone() {
    if (auto library = CaptureLibrary::acquire()) {
        std::lock_guard lock(capture_library_mutex());
        (void)find_default_input(**library);
    }
}

Result<OpenedMicrophone> open_microphone(Sender<AudioChunk> audio_sender, CaptureOwner owner) {
    // Keeps the device list alive across the steps below.
    OLIX_TRY_AS(const std::shared_ptr<CaptureLibrary> library, CaptureLibrary::acquire());

    PaDeviceIndex device = paNoDevice;
    InputConfig config;
    {
        std::lock_guard lock(capture_library_mutex());
        OLIX_TRY_AS(const ChosenInput input, find_default_input(*library));
        device = input.device;
        config = InputConfig{input.channels, input.sample_rate, input.format};
        if (log::enabled(log::Level::Info)) {
            log::info(log::target_speech, capture_log_line(owner, describe_device(device), config));
        }
    }

    const SampleFormat format = config.format;
    if (std::find(accepted_formats.begin(), accepted_formats.end(), format) ==
        accepted_formats.end()) {
        return fail("Unsupported sample format");
    }
    InputCallbackState state{std::move(audio_sender), {}, config.channels};
    OLIX_TRY_AS(InputStream stream,
                forgetting_on_failure(
                    *library, build_input_stream_for({device, config.channels, config.sample_rate},
                                                     format, std::move(state))));
    OLIX_TRY(forgetting_on_failure(*library, stream.start()));
    return OpenedMicrophone{std::move(stream), config};
}

}  // namespace olix::speech
