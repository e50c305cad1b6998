#pragma once
// Another program as a child of the test: started with its own environment and
// output, its standard output read line by line, ended with the test.

#include <glib.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace olix::testing_support {

struct ChildOptions {
    std::vector<std::string> argv;                     // the program is looked up on PATH
    std::map<std::string, std::string> environment{};  // set over this process's own
    std::filesystem::path folder{};  // the working directory; this process's when empty
    // Where standard output goes; a pipe read by next_line() when empty.
    std::filesystem::path output{};
    // Where standard error goes (it shares the file when it is `output`); this
    // process's own when empty.
    std::filesystem::path errors{};
};

class Child {
public:
    explicit Child(const ChildOptions& options);
    // A program on the desktop `display` (":N"), its errors dropped.
    Child(const std::string& display, const std::vector<std::string>& argv);
    ~Child() { stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    unsigned long pid() const { return static_cast<unsigned long>(pid_); }
    // Why it did not start; empty when it did.
    const std::string& problem() const { return problem_; }

    // The next line it prints, without its line break, or "" when none comes
    // within `limit`.
    std::string next_line(std::chrono::milliseconds limit = std::chrono::seconds(10));

    bool running();
    // Its wait status once it has ended, or nothing while it still runs after `limit`.
    std::optional<int> wait_status(std::chrono::milliseconds limit);
    // The exit code once it has ended by itself, -1 for a signal.
    std::optional<int> exit_code();
    void signal(int number) const;
    // Sends `number` while it runs and waits for its end; SIGKILL after `grace`.
    void stop(int number = SIGKILL, std::chrono::milliseconds grace = std::chrono::seconds(10));

private:
    GPid pid_ = 0;
    int out_ = -1;
    std::string buffer_;
    std::optional<int> status_;
    std::string problem_;
};

}  // namespace olix::testing_support
