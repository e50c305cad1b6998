#pragma once
// Every line the process logs, kept for the test to look at. The logger is
// process-wide and installed once: the first call to installed() puts this
// capture in place at the level it names (Info unless a test looks at debug
// lines, such as the sound libraries' chatter), and what was logged before
// goes nowhere.

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "common/log.hpp"

namespace olix::testing_support {

class LogCapture {
public:
    static LogCapture& installed(log::Level minimum = log::Level::Info);

    // The lines so far, stamps and all.
    std::vector<std::string> lines() const;
    // The lines so far, forgotten here.
    std::vector<std::string> take();
    void clear();
    // The lines in which `pattern` (a regular expression) is found.
    std::vector<std::string> matching(const std::string& pattern) const;
    // How many lines contain `text`.
    std::size_t containing(const std::string& text) const;
    // Whether `count` lines contain `text` within a generous bound.
    bool wait_for(const std::string& text, std::size_t count = 1) const;

private:
    LogCapture() = default;
    void add(std::string line);

    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace olix::testing_support
