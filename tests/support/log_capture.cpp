#include "log_capture.hpp"

#include <memory>
#include <regex>
#include <string_view>
#include <utility>

#include "common/log.hpp"
#include "wait.hpp"

namespace olix::testing_support {

LogCapture& LogCapture::installed(log::Level minimum) {
    static LogCapture* const capture = [minimum] {
        static LogCapture lines;
        log::install(std::make_unique<log::Logger>(
            minimum, std::vector<log::Sink>{
                         {[](std::string_view line) { lines.add(std::string(line)); }, [] {}}}));
        return &lines;
    }();
    return *capture;
}

void LogCapture::add(std::string line) {
    const std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
}

std::vector<std::string> LogCapture::lines() const {
    const std::lock_guard lock(mutex_);
    return lines_;
}

std::vector<std::string> LogCapture::take() {
    const std::lock_guard lock(mutex_);
    return std::exchange(lines_, {});
}

void LogCapture::clear() {
    const std::lock_guard lock(mutex_);
    lines_.clear();
}

std::vector<std::string> LogCapture::matching(const std::string& pattern) const {
    const std::regex wanted(pattern);
    std::vector<std::string> found;
    for (const std::string& line : lines()) {
        if (std::regex_search(line, wanted)) {
            found.push_back(line);
        }
    }
    return found;
}

std::size_t LogCapture::containing(const std::string& text) const {
    std::size_t found = 0;
    for (const std::string& line : lines()) {
        found += line.find(text) != std::string::npos ? 1 : 0;
    }
    return found;
}

bool LogCapture::wait_for(const std::string& text, std::size_t count) const {
    return wait_until([&] { return containing(text) >= count; });
}

}  // namespace olix::testing_support
