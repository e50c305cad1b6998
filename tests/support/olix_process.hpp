#pragma once
// The built program as a child of the test: on a desktop, its output kept for
// the failure message, or headless, with the address it prints first. Only a
// test that is built after the program (and so knows OLIX_BINARY) includes this.

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "child.hpp"
#include "endpoint.hpp"

namespace olix::testing_support {

// The program on the desktop `display`, all it writes going to `log`.
class OlixProcess {
public:
    // `program` is the built one unless the test placed a copy elsewhere;
    // `folder` is its working directory, the test's own when empty.
    OlixProcess(const std::string& display, const std::filesystem::path& log,
                const std::filesystem::path& program = OLIX_BINARY,
                const std::filesystem::path& folder = {},
                const std::vector<std::string>& arguments = {})
        : log_(log),
          child_({command_line(program, arguments), {{"DISPLAY", display}}, folder, log, log}) {}

    unsigned long pid() const { return child_.pid(); }
    const std::string& problem() const { return child_.problem(); }
    bool running() { return child_.running(); }
    // The exit code once it has ended by itself, -1 for a signal.
    std::optional<int> exit_code() { return child_.exit_code(); }
    void signal(int number) const { child_.signal(number); }
    std::string output() const {
        std::ifstream in(log_);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    static std::vector<std::string> command_line(const std::filesystem::path& program,
                                                 const std::vector<std::string>& arguments) {
        std::vector<std::string> argv = {program.string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return argv;
    }

    std::filesystem::path log_;
    Child child_;
};

// `olix --headless` with the test's environment, or a copy of it at `program`;
// its standard error goes to `errors`, or to the test's own when empty, and
// `arguments` follow "--headless". It is asked to stop at the end.
class HeadlessOlix {
public:
    explicit HeadlessOlix(const std::filesystem::path& program = OLIX_BINARY,
                          const std::filesystem::path& errors = {},
                          const std::vector<std::string>& arguments = {})
        : child_({headless_command(program, arguments), {}, {}, {}, errors}),
          endpoint_(headless_endpoint(child_.next_line(std::chrono::seconds(60)))) {}
    ~HeadlessOlix() { child_.stop(SIGTERM); }
    HeadlessOlix(const HeadlessOlix&) = delete;
    HeadlessOlix& operator=(const HeadlessOlix&) = delete;

    // Port 0 when its first line was not the address.
    const Endpoint& endpoint() const { return endpoint_; }
    const std::string& first_line() const { return endpoint_.first_line; }
    unsigned long pid() const { return child_.pid(); }
    void signal(int number) const { child_.signal(number); }
    // The wait status once it has ended, or nothing after a few seconds.
    std::optional<int> ended() { return child_.wait_status(std::chrono::seconds(10)); }

private:
    static std::vector<std::string> headless_command(const std::filesystem::path& program,
                                                     const std::vector<std::string>& arguments) {
        std::vector<std::string> argv = {program.string(), "--headless"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return argv;
    }

    Child child_;
    Endpoint endpoint_;
};

}  // namespace olix::testing_support
