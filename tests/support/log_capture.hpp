#pragma once
// Every line the process logs, kept for the test to look at. The logger is
// process-wide and installed once: the first call to installed() puts this
// capture in place at level Info, and what was logged before goes nowhere.

#include <mutex>
#include <string>
#include <vector>

namespace olix::testing_support {

class LogCapture {
public:
    static LogCapture& installed();

    // The lines so far, stamps and all.
    std::vector<std::string> lines() const;
    // The lines so far, forgotten here.
    std::vector<std::string> take();
    void clear();
    // The lines in which `pattern` (a regular expression) is found.
    std::vector<std::string> matching(const std::string& pattern) const;

private:
    LogCapture() = default;
    void add(std::string line);

    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace olix::testing_support
