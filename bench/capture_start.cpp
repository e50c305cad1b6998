// From the start of a dictation to its first captured sample, on a private
// sound server's null source. For each start: how long begin_recording holds
// its caller (the command runs on the main loop), and when the first sample
// was captured, taken as the arrival of the first buffer less its length.
// The first start of a process that prepared nothing pays the capture
// library's start-up; Olix prepares that at start-up, and the gate too when
// its speech model loaded. Otherwise the first recording makes its gate on
// its own thread, and its stop, here right after the first sample, waits
// for it.
//
//   bench_capture_start [starts]   (default 20)

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/log.hpp"
#include "inference/models_dir.hpp"
#include "sound_server.hpp"
#include "speech/capture.hpp"
#include "speech/capture_gate.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using namespace olix;

const std::filesystem::path runtime_dir = OLIX_RUNTIME_DIR;

// When the worker reported its first audio, and how long that audio was.
struct FirstAudio {
    std::mutex mutex;
    std::optional<Clock::time_point> at;
    double buffer_ms = 0;
};

FirstAudio& first_audio() {
    static FirstAudio seen;
    return seen;
}

void install_log() {
    log::Sink sink{[](std::string_view line) {
                       const auto now = Clock::now();
                       const auto found = line.find("First audio: ");
                       if (found == std::string_view::npos) {
                           return;
                       }
                       const auto open = line.find('(', found);
                       FirstAudio& seen = first_audio();
                       std::lock_guard lock(seen.mutex);
                       seen.at = now;
                       seen.buffer_ms = std::atof(std::string(line.substr(open + 1)).c_str());
                   },
                   [] {}};
    log::install(std::make_unique<log::Logger>(log::Level::Debug, std::vector<log::Sink>{sink}));
}

struct Start {
    double held_ms = 0;          // begin_recording's own time
    double first_sample_ms = 0;  // from the call to the first captured sample
    double stop_ms = 0;          // stop_recording_capture's own time
};

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

std::optional<Start> one_start() {
    {
        std::lock_guard lock(first_audio().mutex);
        first_audio().at.reset();
    }
    const auto t0 = Clock::now();
    auto handle = speech::begin_recording();
    const auto returned = Clock::now();
    if (!handle) {
        std::fprintf(stderr, "no recording: %s\n", handle.error().message().c_str());
        return std::nullopt;
    }
    std::optional<Start> start;
    for (int i = 0; i < 5000 && !start; ++i) {
        {
            std::lock_guard lock(first_audio().mutex);
            if (first_audio().at) {
                start =
                    Start{ms(returned - t0), ms(*first_audio().at - t0) - first_audio().buffer_ms};
            }
        }
        std::this_thread::sleep_for(1ms);
    }
    const auto stopping = Clock::now();
    (void)speech::stop_recording_capture(std::move(*handle));
    if (start) {
        start->stop_ms = ms(Clock::now() - stopping);
    }
    return start;
}

void print_row(const char* name, std::vector<Start> starts) {
    if (starts.empty()) {
        std::printf("| %-34s | no audio |\n", name);
        return;
    }
    auto median_max = [&](auto field) {
        std::vector<double> values;
        for (const Start& s : starts) {
            values.push_back(s.*field);
        }
        std::sort(values.begin(), values.end());
        return std::pair{values[values.size() / 2], values.back()};
    };
    const auto [held, held_max] = median_max(&Start::held_ms);
    const auto [first, first_max] = median_max(&Start::first_sample_ms);
    const auto [stop, stop_max] = median_max(&Start::stop_ms);
    std::printf("| %-34s | %5zu | %8.1f | %8.1f | %8.1f | %8.1f | %8.1f | %8.1f |\n", name,
                starts.size(), held, held_max, first, first_max, stop, stop_max);
}

}  // namespace

int main(int argc, char** argv) {
    const int starts = argc > 1 ? std::atoi(argv[1]) : 20;
    bench::SoundServer server;
    if (!server.ready()) {
        std::fprintf(stderr, "the private sound server did not start\n");
        return 1;
    }
    const auto models = server.gate_models(runtime_dir, speech::VAD_MODEL_FILE);

    std::printf("%d starts on a null source (16 kHz, stereo), all times in ms\n\n", starts);
    std::printf(
        "| start                              | count | held med | held max | 1st med  | "
        "1st max  | stop med | stop max |\n");
    std::printf(
        "|------------------------------------|-------|----------|----------|----------|"
        "----------|----------|----------|\n");
    std::fflush(stdout);
    // A first start in a process of its own, prepared as named.
    auto first_start_alone = [&](const char* name, auto prepare) {
        std::fflush(stdout);
        if (const pid_t child = ::fork(); child == 0) {
            install_log();
            inference::MODELS_DIR.set(models);
            prepare();
            std::vector<Start> one;
            if (auto start = one_start()) {
                one.push_back(*start);
            }
            print_row(name, one);
            std::fflush(stdout);
            ::_exit(0);
        } else {
            ::waitpid(child, nullptr, 0);
        }
    };
    first_start_alone("first, nothing prepared", [] {});
    // As Olix does once its speech model has loaded.
    first_start_alone("first, library and gate prepared", [] {
        speech::prepare_capture();
        speech::prepare_capture_gate();
    });
    install_log();
    inference::MODELS_DIR.set(models);
    speech::prepare_capture();  // what Olix does at start without a speech model
    std::vector<Start> first;
    if (auto start = one_start()) {
        first.push_back(*start);
    }
    print_row("first, library prepared", first);
    std::vector<Start> later;
    for (int i = 0; i < starts; ++i) {
        if (auto start = one_start()) {
            later.push_back(*start);
        }
    }
    print_row("later starts", later);
    return 0;
}
