#pragma once
// Olix itself as a child process of a desktop test, and waiting for what it does.

#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

namespace olix::desktop_test {

// Asks `ready` every 50 ms for up to 30 s.
template <typename T>
inline std::optional<T> wait_for(const std::function<std::optional<T>()>& ready) {
    for (int tries = 0; tries < 600; ++tries) {
        if (auto value = ready()) {
            return value;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

inline bool wait_until(const std::function<bool()>& holds) {
    return wait_for<bool>([&]() -> std::optional<bool> {
               return holds() ? std::optional(true) : std::nullopt;
           })
        .has_value();
}

// The application as its own process, its output kept for the failure message.
class OlixProcess {
public:
    // `program` is the built one unless the test placed a copy elsewhere;
    // `folder` is its working directory, the test's own when empty.
    OlixProcess(const std::string& display, const std::filesystem::path& log,
                const std::filesystem::path& program = OLIX_BINARY,
                const std::filesystem::path& folder = {})
        : log_(log) {
        const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        gchar** env = g_environ_setenv(g_get_environ(), "DISPLAY", display.c_str(), TRUE);
        const char* argv[] = {program.c_str(), nullptr};
        GError* error = nullptr;
        if (!g_spawn_async_with_fds(folder.empty() ? nullptr : folder.c_str(),
                                    const_cast<char**>(argv), env, G_SPAWN_DO_NOT_REAP_CHILD,
                                    nullptr, nullptr, &pid_, -1, out, out, &error)) {
            problem_ = error->message;
            g_error_free(error);
            pid_ = 0;
        }
        g_strfreev(env);
        ::close(out);
    }
    ~OlixProcess() {
        if (running()) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    OlixProcess(const OlixProcess&) = delete;
    OlixProcess& operator=(const OlixProcess&) = delete;

    unsigned long pid() const { return static_cast<unsigned long>(pid_); }
    const std::string& problem() const { return problem_; }

    bool running() {
        if (pid_ > 0 && !status_ && ::waitpid(pid_, &raw_status_, WNOHANG) == pid_) {
            status_ = raw_status_;
        }
        return pid_ > 0 && !status_;
    }
    // The exit code once it has ended by itself, -1 for a signal.
    std::optional<int> exit_code() {
        if (running() || !status_) {
            return std::nullopt;
        }
        return WIFEXITED(*status_) ? WEXITSTATUS(*status_) : -1;
    }
    std::string output() const {
        std::ifstream in(log_);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    std::filesystem::path log_;
    GPid pid_ = 0;
    int raw_status_ = 0;
    std::optional<int> status_;
    std::string problem_;
};

}  // namespace olix::desktop_test
