#pragma once
// A sound server private to one test process, whose null sink's monitor is the
// default input, and the child processes that feed it.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "wait.hpp"

extern char** environ;

namespace olix::testing_support {

using namespace std::chrono_literals;

inline pid_t spawn(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? pid : -1;
}

// Starts a child that is killed when this process dies, even by a crash, so a
// failed test leaves no server behind.
inline pid_t spawn_tied(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) {
            ::_exit(127);
        }
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execve(args[0], args.data(), environ);
        ::_exit(127);
    }
    return pid;
}

inline int wait_exit(pid_t pid) {
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline int run(const std::vector<std::string>& argv) {
    return wait_exit(spawn(argv));
}

// A sound server private to the test, with its null sink "nullsink" whose
// monitor is the default input. Without the sink it has no device at all
// until add_null_source: a source removed then leaves its streams nowhere
// to go, as an unplugged microphone does on a machine without another.
class PulseServer {
public:
    explicit PulseServer(const std::filesystem::path& home, bool with_sink = true)
        : runtime_(home / "run") {
        std::filesystem::create_directories(runtime_ / "pulse");
        ::chmod(runtime_.c_str(), 0700);
        ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
        const std::string socket = (runtime_ / "pulse" / "native").string();
        ::setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
        std::vector<std::string> argv = {
            OLIX_PULSEAUDIO,
            "-n",
            "--daemonize=no",
            "--exit-idle-time=-1",
            "--use-pid-file=no",
            "--disable-shm",
            "-L",
            "module-native-protocol-unix socket=" + socket + " auth-anonymous=1"};
        if (with_sink) {
            argv.insert(argv.end(), {"-L", "module-null-sink sink_name=nullsink rate=16000", "-L",
                                     "module-always-sink"});
        }
        pid_ = spawn_tied(argv);
        for (int i = 0; i < 200 && pid_ > 0; ++i) {
            if (run({OLIX_PACTL, "info"}) == 0) {
                ready_ = true;
                break;
            }
            std::this_thread::sleep_for(100ms);
        }
        if (ready_ && with_sink) {
            run({OLIX_PACTL, "set-default-source", "nullsink.monitor"});
        }
    }
    ~PulseServer() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            wait_exit(pid_);
        }
    }
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    bool ready() const { return ready_; }

    // Plays a WAV file into the null sink; the process is the caller's to wait for.
    pid_t play(const std::filesystem::path& wav) const {
        return spawn({OLIX_PACAT, "-p", "--file-format=wav", "--device=nullsink", wav.string()});
    }

    // Adds a null source, a microphone that hears silence, and makes it the
    // default input; answers the module that removing it unloads.
    std::string add_null_source(const std::string& name, int channels = 2) const {
        const auto out = runtime_ / "module.txt";
        const std::string command = std::string(OLIX_PACTL) +
                                    " load-module module-null-source source_name=" + name +
                                    " rate=16000 channels=" + std::to_string(channels) + " > " +
                                    out.string() + " 2>/dev/null";
        if (std::system(command.c_str()) != 0) {
            return {};
        }
        std::string module;
        std::FILE* file = std::fopen(out.c_str(), "r");
        for (int c; (c = std::fgetc(file)) != EOF && c != '\n';) {
            module += static_cast<char>(c);
        }
        std::fclose(file);
        run({OLIX_PACTL, "set-default-source", name});
        return module;
    }

    // Takes a device away, as when a microphone is unplugged.
    bool remove_module(const std::string& module) const {
        return run({OLIX_PACTL, "unload-module", module}) == 0;
    }

    // Streams that capture from the server right now (-1 when it cannot tell).
    int capture_streams() const {
        const auto out = runtime_ / "outputs.txt";
        const std::string command = std::string(OLIX_PACTL) + " list short source-outputs > " +
                                    out.string() + " 2>/dev/null";
        if (std::system(command.c_str()) != 0) {
            return -1;
        }
        std::FILE* file = std::fopen(out.c_str(), "r");
        int lines = 0;
        for (int c; (c = std::fgetc(file)) != EOF;) {
            lines += c == '\n';
        }
        std::fclose(file);
        return lines;
    }

    // Waits, with a generous bound, until `count` streams capture.
    bool wait_for_capture_streams(int count) const {
        for (int i = 0; i < 300; ++i) {
            if (capture_streams() == count) {
                return true;
            }
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    // Waits, with a generous bound, until nothing captures any more.
    bool wait_until_idle() const { return wait_for_capture_streams(0); }

private:
    std::filesystem::path runtime_;
    pid_t pid_ = -1;
    bool ready_ = false;
};

}  // namespace olix::testing_support
