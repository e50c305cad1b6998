#pragma once
// The logging facade: levels, targets and the one line format of every record.
// Records go nowhere until the log plugin installs its sink; from then on the
// level filter drops everything below the installed minimum.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace olix::log {

enum class Level : int { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

inline constexpr std::string_view target_app = "olix_lib";
inline constexpr std::string_view target_speech = "olix_lib::audio";
inline constexpr std::string_view target_translate = "olix_lib::translate";

std::string_view level_name(Level level);

// "[YYYY-MM-DD][HH:MM:SS][target][LEVEL] message", in UTC.
std::string format_line(std::chrono::system_clock::time_point when, std::string_view target,
                        Level level, std::string_view message);

// The longest line a logger writes. A longer message is cut to fit, at a
// character's start, and ends with " [cut: N bytes in all]" (N: the whole
// message's length), so one record cannot swell a log file.
inline constexpr std::size_t record_bytes = 64 * 1024;

// `format_line` bounded to `most` bytes as above.
std::string bounded_line(std::chrono::system_clock::time_point when, std::string_view target,
                         Level level, std::string_view message, std::size_t most = record_bytes);

// A sink takes one finished line (without its line break) and may flush it.
struct Sink {
    std::function<void(std::string_view line)> write;
    std::function<void()> flush;
};

// One logger: a minimum level and the sinks it writes to.
class Logger {
public:
    Logger(Level minimum, std::vector<Sink> sinks);

    bool enabled(Level level) const { return level <= minimum_; }
    void write(Level level, std::string_view target, std::string_view message);
    void flush();

private:
    Level minimum_;
    std::mutex mutex_;
    std::vector<Sink> sinks_;
};

// Where the log file is set aside as "<path>.1", replacing an older copy.
inline constexpr std::uint64_t rotate_bytes = 4 * 1024 * 1024;

// Sinks of the log plugin: standard error and an appended file. Each record
// reaches the file with its own write, so a process that is killed or
// crashes loses none of what it logged. A record that would take the file
// past `rotate_at` bytes starts a new one, and as records are bounded, no
// file grows past `rotate_at` by more than `record_bytes`.
Sink stderr_sink();
Sink file_sink(const std::string& path, std::uint64_t rotate_at = rotate_bytes);

// The process-wide logger. Installing it a second time is ignored (returns false).
bool install(std::unique_ptr<Logger> logger);
bool enabled(Level level);
void write(Level level, std::string_view target, std::string_view message);
void flush();

inline void error(std::string_view target, std::string_view message) {
    write(Level::Error, target, message);
}
inline void warn(std::string_view target, std::string_view message) {
    write(Level::Warn, target, message);
}
inline void info(std::string_view target, std::string_view message) {
    write(Level::Info, target, message);
}
inline void debug(std::string_view target, std::string_view message) {
    write(Level::Debug, target, message);
}

}  // namespace olix::log
