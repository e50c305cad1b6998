// The voice-activity gate on the real model, fed one 30 ms frame every 30 ms
// as a capture feeds it: time and CPU per frame with the gate's own session
// (the calling thread alone, no spinning, the frame's shape fixed), with the
// model run as the gate ran it before (shapes open, tensors made for every
// frame) and with a session that may use every core, and the CPU the process
// burns in the second after the last frame, where a thread pool that spins
// while idle would show.
//
//   bench_gate [frames]   (default 300, about 9 s per session)

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "inference/session.hpp"
#include "speech/vad.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using namespace olix;

const std::filesystem::path runtime_dir = OLIX_RUNTIME_DIR;
constexpr std::size_t frame_samples = 480;
constexpr auto frame_period = 30ms;

double cpu_seconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A quiet room: low noise from a fixed generator, the same for every run.
std::vector<float> room_noise(std::size_t frames) {
    std::vector<float> samples(frames * frame_samples);
    std::uint32_t state = 12345;
    for (float& sample : samples) {
        state = state * 1664525u + 1013904223u;
        sample = (static_cast<float>(state >> 8) / 16777216.0f - 0.5f) * 0.01f;
    }
    return samples;
}

struct Figures {
    double median_ms = 0;  // paced, one frame every 30 ms
    double p90_ms = 0;
    double burst_median_ms = 0;  // one frame after another
    double cpu_ms_per_frame = 0;
    double idle_cpu_ms = 0;
};

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

Figures measure(std::size_t frames, const std::function<void(std::span<const float>)>& judge) {
    const std::vector<float> audio = room_noise(frames);
    auto frame = [&](std::size_t i) {
        return std::span(audio).subspan(i * frame_samples, frame_samples);
    };
    for (std::size_t i = 0; i < 20; ++i) {  // the first runs allocate and plan
        judge(frame(i));
    }
    Figures figures;
    std::vector<double> burst;
    for (std::size_t i = 0; i < frames; ++i) {
        const auto start = Clock::now();
        judge(frame(i));
        burst.push_back(ms_since(start));
    }
    std::sort(burst.begin(), burst.end());
    figures.burst_median_ms = burst[burst.size() / 2];

    std::vector<double> times;
    const double cpu_start = cpu_seconds();
    Clock::time_point next = Clock::now();
    for (std::size_t i = 0; i < frames; ++i) {
        std::this_thread::sleep_until(next);
        next += frame_period;
        const auto start = Clock::now();
        judge(frame(i));
        times.push_back(ms_since(start));
    }
    figures.cpu_ms_per_frame = (cpu_seconds() - cpu_start) * 1000.0 / static_cast<double>(frames);
    const double idle_start = cpu_seconds();
    std::this_thread::sleep_for(1s);
    figures.idle_cpu_ms = (cpu_seconds() - idle_start) * 1000.0;
    std::sort(times.begin(), times.end());
    figures.median_ms = times[times.size() / 2];
    figures.p90_ms = times[times.size() * 9 / 10];
    return figures;
}

// The gate model's run as the gate made it before, on a session of any kind.
struct RawGate {
    inference::Session session;
    std::vector<float> h = std::vector<float>(128, 0.0f);
    std::vector<float> c = std::vector<float>(128, 0.0f);
    std::array<std::int64_t, 1> sr = {16000};

    void judge(std::span<const float> frame) {
        const std::int64_t input_shape[] = {1, static_cast<std::int64_t>(frame.size())};
        const std::int64_t sr_shape[] = {1};
        const std::int64_t state_shape[] = {2, 1, 64};
        auto input = inference::Value::borrow<float>(frame, input_shape);
        auto rate = inference::Value::borrow<std::int64_t>(sr, sr_shape);
        auto h_in = inference::Value::borrow<float>(h, state_shape);
        auto c_in = inference::Value::borrow<float>(c, state_shape);
        if (!input || !rate || !h_in || !c_in) {
            std::abort();
        }
        const inference::NamedInput inputs[] = {
            {"input", *input}, {"sr", *rate}, {"h", *h_in}, {"c", *c_in}};
        auto out = session.run(inputs);
        if (!out) {
            std::fprintf(stderr, "run failed: %s\n", out.error().message().c_str());
            std::abort();
        }
        if (auto next = out->find("hn")->read<float>()) {
            h = std::move(next->data);
        }
        if (auto next = out->find("cn")->read<float>()) {
            c = std::move(next->data);
        }
    }
};

void print_row(const char* name, unsigned threads, const Figures& f) {
    std::printf("| %-34s | %7u | %6.3f | %6.3f | %10.3f | %9.3f | %10.1f | %8.1f |\n", name,
                threads, f.median_ms, f.p90_ms, f.burst_median_ms, f.cpu_ms_per_frame,
                f.cpu_ms_per_frame / 30.0 * 100.0, f.idle_cpu_ms);
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t frames = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 300;
    char home[] = "/tmp/olix-bench-gate-XXXXXX";
    ::setenv("HOME", ::mkdtemp(home), 1);  // the runtime writes under $HOME/.cache
    ::setenv("ORT_DYLIB_PATH", (runtime_dir / "libonnxruntime.so.1").c_str(), 1);
    const auto model = runtime_dir / "silero_vad.onnx";

    auto gate = speech::load_vad(model);
    auto single = inference::create_session(model, inference::ThreadUse::Single);
    auto all_cores = inference::create_session(model, inference::ThreadUse::AllCores);
    if (!gate || !single || !all_cores) {
        std::fprintf(stderr, "the gate model does not load from %s\n", model.c_str());
        return 1;
    }
    std::printf("%zu frames of quiet-room noise, one every 30 ms\n\n", frames);
    std::printf(
        "| session                            | threads | median | p90    | burst med. "
        "| CPU/frame | %% of a core | idle 1 s |\n");
    std::printf(
        "|------------------------------------|---------|--------|--------|------------"
        "|-----------|------------|----------|\n");
    print_row("the gate (one thread, no spinning)", 1,
              measure(frames, [&](std::span<const float> f) { (void)gate->process_frame(f); }));
    RawGate bare{std::move(*single)};
    print_row("open shapes, tensors each frame", 1,
              measure(frames, [&](std::span<const float> f) { bare.judge(f); }));
    RawGate raw{std::move(*all_cores)};
    print_row("all cores (the former setting)", std::thread::hardware_concurrency(),
              measure(frames, [&](std::span<const float> f) { raw.judge(f); }));
    std::printf(
        "\nms; median and p90 with one frame every 30 ms, burst median with one frame "
        "after another;\nidle: CPU ms of the process in the second after the last frame\n");
    std::filesystem::remove_all(home);
    return 0;
}
