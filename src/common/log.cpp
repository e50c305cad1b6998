#include "common/log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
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

std::string bounded_line(std::chrono::system_clock::time_point when, std::string_view target,
                         Level level, std::string_view message, std::size_t most) {
    std::string line = format_line(when, target, level, {});
    if (line.size() + message.size() <= most) {
        line += message;
        return line;
    }
    const std::string mark = " [cut: " + std::to_string(message.size()) + " bytes in all]";
    std::size_t keep = most > line.size() + mark.size() ? most - line.size() - mark.size() : 0;
    while (keep > 0 && (static_cast<unsigned char>(message[keep]) & 0xC0) == 0x80) {
        --keep;  // not inside a UTF-8 sequence
    }
    line.append(message.substr(0, keep)).append(mark);
    return line;
}

Logger::Logger(Level minimum, std::vector<Sink> sinks)
    : minimum_(minimum), sinks_(std::move(sinks)) {}

void Logger::write(Level level, std::string_view target, std::string_view message) {
    if (!enabled(level)) {
        return;
    }
    const std::string line = bounded_line(std::chrono::system_clock::now(), target, level, message);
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

namespace {

// Writes all of `bytes`, as one write(2) where the system allows.
void write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;  // a full disk or a closed descriptor: the record is lost, the program goes on
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// The log file's descriptor; the logger's lock serialises every use.
class LogFile {
public:
    LogFile(std::string path, std::uint64_t rotate_at)
        : path_(std::move(path)), rotate_at_(rotate_at) {
        open();
    }
    ~LogFile() { close(); }
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    void write(std::string_view line) {
        std::string record;
        record.reserve(line.size() + 1);
        record.append(line).push_back('\n');
        // Measured on every record: another copy of the program may write here too.
        struct stat info {};
        if (fd_ >= 0 && ::fstat(fd_, &info) == 0 && info.st_size > 0 &&
            static_cast<std::uint64_t>(info.st_size) + record.size() > rotate_at_) {
            close();
            ::rename(path_.c_str(), (path_ + ".1").c_str());
            open();
        }
        if (fd_ >= 0) {
            write_all(fd_, record);
        }
    }

private:
    void open() { fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600); }
    void close() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

    std::string path_;
    std::uint64_t rotate_at_;
    int fd_ = -1;
};

}  // namespace

Sink stderr_sink() {
    return Sink{[](std::string_view line) {
                    std::string record(line);
                    record.push_back('\n');
                    write_all(STDERR_FILENO, record);
                },
                {}};
}

Sink file_sink(const std::string& path, std::uint64_t rotate_at) {
    auto file = std::make_shared<LogFile>(path, rotate_at);
    return Sink{[file](std::string_view line) { file->write(line); }, {}};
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
