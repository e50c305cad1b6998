#include "child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <thread>

namespace olix::testing_support {

namespace {

using Clock = std::chrono::steady_clock;

int milliseconds_until(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 60'000));
}

// A descriptor closed with the object.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

int open_for_writing(const std::filesystem::path& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

}  // namespace

Child::Child(const ChildOptions& options) {
    std::vector<const char*> args;
    for (const std::string& arg : options.argv) {
        args.push_back(arg.c_str());
    }
    args.push_back(nullptr);
    gchar** vars = g_get_environ();
    for (const auto& [name, value] : options.environment) {
        vars = g_environ_setenv(vars, name.c_str(), value.c_str(), TRUE);
    }
    const std::unique_ptr<gchar*, decltype(&g_strfreev)> owned_vars(vars, &g_strfreev);

    const Fd output(options.output.empty() ? -1 : open_for_writing(options.output));
    const Fd errors(options.errors.empty() || options.errors == options.output
                        ? -1
                        : open_for_writing(options.errors));
    const int errors_fd = options.errors.empty()             ? -1
                          : options.errors == options.output ? output.get()
                                                             : errors.get();
    GError* error = nullptr;
    if (!g_spawn_async_with_pipes_and_fds(
            options.folder.empty() ? nullptr : options.folder.c_str(), args.data(), vars,
            static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
            nullptr, -1, output.get(), errors_fd, nullptr, nullptr, 0, &pid_, nullptr,
            options.output.empty() ? &out_ : nullptr, nullptr, &error)) {
        problem_ = error->message;
        g_error_free(error);
        pid_ = 0;
    }
}

Child::Child(const std::string& display, const std::vector<std::string>& argv)
    : Child(ChildOptions{argv, {{"DISPLAY", display}}, {}, {}, "/dev/null"}) {}

std::string Child::next_line(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        if (const auto end = buffer_.find('\n'); end != std::string::npos) {
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            return line;
        }
        pollfd ready{out_, POLLIN, 0};
        if (out_ < 0) {
            return "";
        }
        const int polled = ::poll(&ready, 1, milliseconds_until(deadline));
        if (polled < 0 && errno == EINTR) {
            continue;
        }
        if (polled <= 0) {
            return "";
        }
        char chunk[256];
        const ssize_t got = ::read(out_, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return "";
        }
        buffer_.append(chunk, static_cast<std::size_t>(got));
    }
}

bool Child::running() {
    int status = 0;
    if (pid_ > 0 && !status_ && ::waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
    }
    return pid_ > 0 && !status_;
}

std::optional<int> Child::wait_status(std::chrono::milliseconds limit) {
    if (!running()) {
        return status_;
    }
    // The descriptor of the process reads as ready once it has ended (called
    // through syscall: Debian 12 declares pidfd_open without C linkage).
    const Fd process(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
    const auto deadline = Clock::now() + limit;
    if (process.get() < 0) {
        while (running() && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    pollfd ended{process.get(), POLLIN, 0};
    while (process.get() >= 0 && ::poll(&ended, 1, milliseconds_until(deadline)) < 0 &&
           errno == EINTR) {
    }
    return running() ? std::nullopt : status_;
}

std::optional<int> Child::exit_code() {
    if (running() || !status_) {
        return std::nullopt;
    }
    return WIFEXITED(*status_) ? WEXITSTATUS(*status_) : -1;
}

void Child::signal(int number) const {
    if (pid_ > 0 && !status_) {
        ::kill(pid_, number);
    }
}

void Child::stop(int number, std::chrono::milliseconds grace) {
    if (running()) {
        signal(number);
        if (!wait_status(grace)) {
            signal(SIGKILL);
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            status_ = status;
        }
    }
    if (out_ >= 0) {
        ::close(out_);
        out_ = -1;
    }
}

}  // namespace olix::testing_support
