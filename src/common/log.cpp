#include "common/log.hpp"

#include <atomic>
#include <cstdio>
#include <ctime>

namespace olix::log {

std::string_view level_name(Level level) {
    switch (level) {
        case Level::Error:
            return "ERROR";
        case Level::Warn:
            return "WARN";
        case Level::Info:
            return "INFO";
        case Level::Debug:
            return "DEBUG";
        case Level::Trace:
            return "TRACE";
    }
    return "TRACE";
}

std::string format_line(std::chrono::system_clock::time_point when, std::string_view target,
                        Level level, std::string_view message) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char stamp[80];
    std::snprintf(stamp, sizeof stamp, "[%04d-%02d-%02d][%02d:%02d:%02d]", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    std::string line(stamp);
    line.reserve(line.size() + target.size() + message.size() + 12);
    line += '[';
    line += target;
    line += "][";
    line += level_name(level);
    line += "] ";
    line += message;
    return line;
}

Logger::Logger(Level minimum, std::vector<Sink> sinks)
    : minimum_(minimum), sinks_(std::move(sinks)) {}

void Logger::write(Level level, std::string_view target, std::string_view message) {
    if (!enabled(level)) {
        return;
    }
    const std::string line = format_line(std::chrono::system_clock::now(), target, level, message);
    std::lock_guard lock(mutex_);
    for (auto& sink : sinks_) {
        sink.write(line);
    }
}

void Logger::flush() {
    std::lock_guard lock(mutex_);
    for (auto& sink : sinks_) {
        if (sink.flush) {
            sink.flush();
        }
    }
}

Sink stderr_sink() {
    return Sink{[](std::string_view line) {
                    std::fwrite(line.data(), 1, line.size(), stderr);
                    std::fputc('\n', stderr);
                },
                [] { std::fflush(stderr); }};
}

Sink file_sink(const std::string& path) {
    std::shared_ptr<std::FILE> file(std::fopen(path.c_str(), "a"), [](std::FILE* f) {
        if (f != nullptr) {
            std::fclose(f);
        }
    });
    return Sink{[file](std::string_view line) {
                    if (file) {
                        std::fwrite(line.data(), 1, line.size(), file.get());
                        std::fputc('\n', file.get());
                    }
                },
                [file] {
                    if (file) {
                        std::fflush(file.get());
                    }
                }};
}

namespace {
// Set once and never freed: records may be written from any thread until the
// very end of the process, including from the fatal-error hook.
std::atomic<Logger*> installed{nullptr};
}  // namespace

bool install(std::unique_ptr<Logger> logger) {
    Logger* expected = nullptr;
    if (installed.compare_exchange_strong(expected, logger.get())) {
        logger.release();
        return true;
    }
    return false;
}

bool enabled(Level level) {
    const Logger* logger = installed.load();
    return logger != nullptr && logger->enabled(level);
}

void write(Level level, std::string_view target, std::string_view message) {
    if (Logger* logger = installed.load()) {
        logger->write(level, target, message);
    }
}

void flush() {
    if (Logger* logger = installed.load()) {
        logger->flush();
    }
}

}  // namespace olix::log
