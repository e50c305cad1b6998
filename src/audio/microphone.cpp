#include "audio/microphone.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include "audio/capture_library.hpp"
#include "common/log.hpp"
#include "common/try.hpp"

namespace olix::audio {

namespace {

constexpr std::uint32_t preferred_rate = 16000;

// The formats asked for, in the order the device is asked about them.
constexpr std::array<SampleFormat, 5> accepted_formats = {
    SampleFormat::F32, SampleFormat::I16, SampleFormat::I32, SampleFormat::I8, SampleFormat::U8};

// The library reports the most channels a device can open, which for a
// sound-server device is far more than it carries; the extra channels are
// silent and would dilute the mono mix. Stereo covers real capture devices.
std::uint16_t capture_channels(const PaDeviceInfo& info) {
    return static_cast<std::uint16_t>(std::clamp(info.maxInputChannels, 1, 2));
}

PaError format_supported(PaDeviceIndex device, const PaDeviceInfo& info, std::uint16_t channels,
                         SampleFormat format, double rate) {
    PaStreamParameters input{};
    input.device = device;
    input.channelCount = channels;
    input.sampleFormat = capture_library_format(format);
    input.suggestedLatency = info.defaultHighInputLatency;
    input.hostApiSpecificStreamInfo = nullptr;
    return Pa_IsFormatSupported(&input, nullptr, rate);
}

bool device_gone(PaError code) {
    return code == paInvalidDevice || code == paDeviceUnavailable;
}

// The library has no list of ranges; each format it accepts at 16000 Hz
// stands for one range at that rate. Called with the library's lock held.
Result<std::vector<ConfigRange>> supported_ranges(PaDeviceIndex device, const PaDeviceInfo& info) {
    std::vector<ConfigRange> ranges;
    const std::uint16_t channels = capture_channels(info);
    for (SampleFormat format : accepted_formats) {
        PaError code = format_supported(device, info, channels, format, preferred_rate);
        if (code == paFormatIsSupported) {
            ranges.push_back({channels, preferred_rate, preferred_rate, format});
        } else if (device_gone(code)) {
            return std::unexpected(capture_library_error(code));
        }
    }
    return ranges;
}

// The device's own rate with the first format it accepts there.
Result<InputConfig> default_config(PaDeviceIndex device, const PaDeviceInfo& info) {
    const std::uint16_t channels = capture_channels(info);
    const double rate = info.defaultSampleRate;
    PaError last = paSampleFormatNotSupported;
    if (!(rate >= 1.0 && rate <= 1e7)) {
        return std::unexpected(capture_library_error(paInvalidSampleRate));
    }
    for (SampleFormat format : accepted_formats) {
        last = format_supported(device, info, channels, format, rate);
        if (last == paFormatIsSupported) {
            return InputConfig{channels, static_cast<std::uint32_t>(std::lround(rate)), format};
        }
    }
    return std::unexpected(capture_library_error(last));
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

Result<OpenedMicrophone> open_microphone(Sender<AudioChunk> audio_sender, CaptureOwner owner) {
    // Keeps the device list alive across the steps below.
    OLIX_TRY_AS(const std::shared_ptr<CaptureLibrary> library, CaptureLibrary::acquire());

    PaDeviceIndex device = paNoDevice;
    InputConfig config;
    {
        std::lock_guard lock(capture_library_mutex());
        device = Pa_GetDefaultInputDevice();
        const PaDeviceInfo* info = device == paNoDevice ? nullptr : Pa_GetDeviceInfo(device);
        if (info == nullptr || info->maxInputChannels < 1) {
            return fail("No input device");
        }
        OLIX_TRY_AS(const InputConfig chosen,
                    choose_input_config(supported_ranges(device, *info),
                                        [&] { return default_config(device, *info); }));
        config = chosen;
        if (log::enabled(log::Level::Info)) {
            log::info(log::target_audio, capture_log_line(owner, describe_device(device), config));
        }
    }

    const SampleFormat format = config.format;
    if (std::find(accepted_formats.begin(), accepted_formats.end(), format) ==
        accepted_formats.end()) {
        return fail("Unsupported sample format");
    }
    InputCallbackState state{std::move(audio_sender), {}, config.channels};
    OLIX_TRY_AS(InputStream stream,
                build_input_stream_for({device, config.channels, config.sample_rate}, format,
                                       std::move(state)));
    OLIX_TRY(stream.start());
    return OpenedMicrophone{std::move(stream), config};
}

}  // namespace olix::audio
