#pragma once
// Programs a desktop test starts beside Olix: a GTK entry, a terminal, a
// clipboard owner.

#include <glib.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace olix::desktop_test {

// Another program on a test's desktop, its output read line by line, ended
// with the test.
class Child {
public:
    Child(const std::string& display, const std::vector<std::string>& argv) {
        std::vector<const char*> args;
        for (const std::string& arg : argv) {
            args.push_back(arg.c_str());
        }
        args.push_back(nullptr);
        gchar** env = g_environ_setenv(g_get_environ(), "DISPLAY", display.c_str(), TRUE);
        if (!g_spawn_async_with_pipes(
                nullptr, const_cast<char**>(args.data()), env,
                static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                         G_SPAWN_STDERR_TO_DEV_NULL),
                nullptr, nullptr, &pid_, nullptr, &out_, nullptr, nullptr)) {
            pid_ = 0;
        }
        g_strfreev(env);
    }
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) {
            ::close(out_);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    unsigned long pid() const { return static_cast<unsigned long>(pid_); }

    // The next line it prints, or "" when none comes within ten seconds.
    std::string next_line() {
        for (;;) {
            if (const auto end = buffer_.find('\n'); end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            pollfd ready{out_, POLLIN, 0};
            char chunk[256];
            if (out_ < 0 || ::poll(&ready, 1, 10'000) <= 0) {
                return "";
            }
            const ssize_t got = ::read(out_, chunk, sizeof chunk);
            if (got <= 0) {
                return "";
            }
            buffer_.append(chunk, static_cast<std::size_t>(got));
        }
    }

private:
    GPid pid_ = 0;
    int out_ = -1;
    std::string buffer_;
};

}  // namespace olix::desktop_test
