// The continuous listener on a microphone that hears silence (a private
// sound server's null source), through the real gate: the CPU time of the
// whole process over a stretch of listening, as a share of one core.
//
//   bench_listener_idle [seconds]   (default 30)

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "inference/models_dir.hpp"
#include "sound_server.hpp"
#include "speech/capture.hpp"
#include "speech/capture_gate.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace olix;

const std::filesystem::path runtime_dir = OLIX_RUNTIME_DIR;

double cpu_seconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
    bench::SoundServer server;
    if (!server.ready()) {
        std::fprintf(stderr, "the private sound server did not start\n");
        return 1;
    }
    const auto models = server.gate_models(runtime_dir, speech::VAD_MODEL_FILE);
    inference::MODELS_DIR.set(models);
    speech::prepare_capture();

    auto listener = speech::begin_listener();
    if (!listener) {
        std::fprintf(stderr, "no listener: %s\n", listener.error().message().c_str());
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));  // past the stream's start-up
    const double cpu_start = cpu_seconds();
    const auto wall_start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double cpu = cpu_seconds() - cpu_start;
    const double wall = std::chrono::duration<double>(Clock::now() - wall_start).count();
    const float buffered = listener->buffered_seconds();
    std::printf(
        "| listening to silence | %5.1f s | CPU %6.2f s | %5.1f %% of one core | ring %4.1f s |\n",
        wall, cpu, cpu / wall * 100.0, buffered);
    // The listener lets go of the microphone within one wait; the server goes after it.
    { auto released = std::move(*listener); }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return 0;
}
