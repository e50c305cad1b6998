#pragma once
// The capture set-up shared by the recorder and the listener: the default
// input device, the choice of its input configuration, one log line, and the
// started input stream that feeds the audio channel.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/channel.hpp"
#include "common/error.hpp"
#include "speech/input_stream.hpp"

namespace olix::speech {

struct InputConfig {
    std::uint16_t channels = 1;
    std::uint32_t sample_rate = 0;
    SampleFormat format = SampleFormat::F32;

    bool operator==(const InputConfig&) const = default;
};

// A supported input configuration range: both rate bounds inclusive.
struct ConfigRange {
    std::uint16_t channels = 1;
    std::uint32_t min_rate = 0;
    std::uint32_t max_rate = 0;
    SampleFormat format = SampleFormat::F32;
};

// The first range that includes 16000 Hz wins, at 16000 Hz; without one the
// device's default configuration is read and used as it is.
Result<InputConfig> choose_input_config(Result<std::vector<ConfigRange>> ranges,
                                        const std::function<Result<InputConfig>()>& read_default);

// Whether a device takes a sample format at a rate; an error when asking
// failed for another reason than the format (the device is gone).
using FormatProbe = std::function<Result<bool>(SampleFormat format, std::uint32_t rate)>;

// The device's input configuration from the probe's answers, as
// choose_input_config chooses it: the first format taken at 16000 Hz, else
// the first taken at the device's default rate, with the device's channels.
// A device that takes none of the formats fails with "Unsupported sample
// format"; one that takes only a refused format gets that format, which the
// set-up refuses after its log line.
Result<InputConfig> probe_input_config(std::uint16_t channels, double default_rate,
                                       const FormatProbe& probe);

enum class CaptureOwner { Recorder, Listener };

// The set-up's log line; the description is already rendered.
std::string capture_log_line(CaptureOwner owner, std::string_view description,
                             const InputConfig& config);

struct OpenedMicrophone {
    InputStream stream;
    InputConfig config;
};

// Asks the default input device about its formats once, as a capture does
// first, without opening a stream: the sound libraries then have loaded and
// set up what the first capture needs. Nothing is reported.
void warm_up_microphone();

// Opens the default input device and starts its stream with a data callback
// that owns audio_sender. Errors of the audio library come back unchanged; on
// any failure the sender is released with whatever was made.
Result<OpenedMicrophone> open_microphone(Sender<AudioChunk> audio_sender, CaptureOwner owner);

}  // namespace olix::speech
