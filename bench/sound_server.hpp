#pragma once
// A sound server private to one benchmark, with a null source (a microphone
// that hears silence) as its default input, under a temporary HOME.

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace olix::bench {

inline int run_quietly(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

class SoundServer {
public:
    SoundServer() {
        char pattern[] = "/tmp/olix-bench-XXXXXX";
        home_ = ::mkdtemp(pattern);
        const auto runtime = home_ / "run";
        std::filesystem::create_directories(runtime / "pulse");
        ::chmod(runtime.c_str(), 0700);
        ::setenv("HOME", home_.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        const std::string socket = (runtime / "pulse" / "native").string();
        ::setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
        const std::string protocol =
            "module-native-protocol-unix socket=" + socket + " auth-anonymous=1";
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) {
                ::_exit(127);
            }
            std::freopen("/dev/null", "w", stderr);
            ::execlp("pulseaudio", "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                     "--use-pid-file=no", "--disable-shm", "-L", protocol.c_str(), "-L",
                     "module-null-source source_name=mic rate=16000 channels=2", "-L",
                     "module-always-sink", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        for (int i = 0; i < 200 && !ready_; ++i) {
            ready_ = run_quietly("pactl info") == 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ready_ = ready_ && run_quietly("pactl set-default-source mic") == 0;
    }
    // A models folder in this home with the gate model in it, and the runtime
    // library named from `runtime_dir`, as a prepared start leaves them.
    std::filesystem::path gate_models(const std::filesystem::path& runtime_dir,
                                      const std::string& gate_file) const {
        const auto models = home_ / "models";
        std::filesystem::create_directories(models);
        std::filesystem::copy_file(runtime_dir / "silero_vad.onnx", models / gate_file);
        ::setenv("ORT_DYLIB_PATH", (runtime_dir / "libonnxruntime.so.1").c_str(), 1);
        return models;
    }
    ~SoundServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    bool ready() const { return ready_; }
    const std::filesystem::path& home() const { return home_; }

private:
    std::filesystem::path home_;
    pid_t pid_ = -1;
    bool ready_ = false;
};

}  // namespace olix::bench
