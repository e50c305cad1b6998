#pragma once
// What Olix stored, read from its history file as another program would, and
// copies made the way other programs make them.

#include <glib.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace olix::desktop_test {

struct Row {
    std::int64_t id = 0;
    std::string type, text, addition, application;
    std::int64_t updates = 0;
};

// The history as another reader of the file sees it; empty before the table exists.
inline std::vector<Row> history(const std::filesystem::path& db) {
    std::vector<Row> rows;
    sqlite3* raw = nullptr;
    if (sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(raw);
        return rows;
    }
    const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> connection(raw, &sqlite3_close);
    sqlite3_busy_timeout(raw, 5000);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(raw,
                           "SELECT id, type, text, addition, application, updates FROM olix "
                           "ORDER BY id",
                           -1, &statement, nullptr) != SQLITE_OK) {
        return rows;
    }
    const std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> owned(statement,
                                                                           &sqlite3_finalize);
    const auto text = [statement](int column) {
        const auto* value = sqlite3_column_text(statement, column);
        return std::string(value ? reinterpret_cast<const char*>(value) : "",
                           static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
    };
    while (sqlite3_step(statement) == SQLITE_ROW) {
        rows.push_back({sqlite3_column_int64(statement, 0), text(1), text(2), text(3), text(4),
                        sqlite3_column_int64(statement, 5)});
    }
    return rows;
}

// One number of the history file (a count, a pragma), -1 when it cannot be read.
inline long long number_of(const std::filesystem::path& db, const char* query) {
    sqlite3* raw = nullptr;
    if (sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(raw);
        return -1;
    }
    const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> connection(raw, &sqlite3_close);
    sqlite3_busy_timeout(raw, 2000);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(raw, query, -1, &statement, nullptr) != SQLITE_OK) {
        return -1;
    }
    const long long value =
        sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
    sqlite3_finalize(statement);
    return value;
}

inline std::optional<Row> find_text(const std::filesystem::path& db, const std::string& text) {
    for (Row& row : history(db)) {
        if (row.text == text) {
            return row;
        }
    }
    return std::nullopt;
}

// Whether the clock is in a later second than the newest entry's time, so
// that an entry stored now is alone in its second.
inline bool past_newest_second(const std::filesystem::path& db) {
    sqlite3* raw = nullptr;
    if (sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(raw);
        return false;
    }
    const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> connection(raw, &sqlite3_close);
    sqlite3_busy_timeout(raw, 5000);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(raw,
                           "SELECT CAST(strftime('%s', 'now') AS INTEGER) > "
                           "CAST(strftime('%s', max(updated_at)) AS INTEGER) FROM olix",
                           -1, &statement, nullptr) != SQLITE_OK) {
        return false;
    }
    const std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> owned(statement,
                                                                           &sqlite3_finalize);
    return sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_int(statement, 0) == 1;
}

// Runs a program with `input` on its standard input and waits for it, ten
// seconds at most, on `display` (":N") when one is given. Answers whether it
// ended well.
inline bool run_with_input(const std::vector<std::string>& argv, const std::string& input,
                           const std::string& display = "") {
    gchar** env = g_get_environ();
    if (!display.empty()) {
        env = g_environ_setenv(env, "DISPLAY", display.c_str(), TRUE);
    }
    const std::unique_ptr<gchar*, decltype(&g_strfreev)> owned_env(env, &g_strfreev);
    std::vector<const char*> args;
    for (const std::string& arg : argv) {
        args.push_back(arg.c_str());
    }
    args.push_back(nullptr);
    GPid pid = 0;
    int in = -1;
    if (!g_spawn_async_with_pipes(
            nullptr, const_cast<char**>(args.data()), env,
            static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                     G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
            nullptr, nullptr, &pid, &in, nullptr, nullptr, nullptr)) {
        return false;
    }
    (void)!::write(in, input.data(), input.size());
    ::close(in);
    int status = 0;
    for (int tries = 0; tries < 1000; ++tries) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
        g_usleep(10'000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return false;
}

// Puts `content` on the clipboard as `target` with xclip, which serves one
// read and ends: the call returns once Olix has taken the copy.
inline bool copy(const std::string& content, const std::string& target = "UTF8_STRING",
                 const std::string& display = "") {
    return run_with_input(
        {"xclip", "-selection", "clipboard", "-t", target, "-loops", "1", "-quiet"}, content,
        display);
}

// Runs a program on `display` and waits for it; true when it ended well.
inline bool run_program(const std::vector<std::string>& argv, const std::string& display = "") {
    return run_with_input(argv, "", display);
}

}  // namespace olix::desktop_test
